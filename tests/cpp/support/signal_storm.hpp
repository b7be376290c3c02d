#pragma once
// Interrupts the creating thread with SIGUSR1 every `period` for as long as the object
// lives, or until `lasting` has passed. The handler does nothing and is installed without
// SA_RESTART, so every signal ends the thread's blocking call (poll) with EINTR.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace quillet::test {

extern "C" inline void ignore_signal(int) {}

class SignalStorm {
public:
    explicit SignalStorm(std::chrono::milliseconds period,
                         std::chrono::milliseconds lasting = std::chrono::hours(24)) {
        struct sigaction action {};
        action.sa_handler = ignore_signal;
        ::sigaction(SIGUSR1, &action, &saved_);
        poker_ = std::thread([this, period, lasting, target = ::pthread_self()] {
            const auto started = std::chrono::steady_clock::now();
            while (!stopped_ && std::chrono::steady_clock::now() - started < lasting) {
                std::this_thread::sleep_for(period);
                ::pthread_kill(target, SIGUSR1);
            }
        });
    }
    ~SignalStorm() {
        stopped_ = true;
        poker_.join();
        ::sigaction(SIGUSR1, &saved_, nullptr);
    }
    SignalStorm(const SignalStorm&) = delete;
    SignalStorm& operator=(const SignalStorm&) = delete;

private:
    struct sigaction saved_ {};
    std::atomic<bool> stopped_{false};
    std::thread poker_;
};

}  // namespace quillet::test
