#pragma once
// Awaitables over Asio's waits, for coroutines of Task. A wait under a deadline races the
// operation against the stream's one timer and resumes only after both handlers have run,
// so no handler outlives the frame that waits.

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <coroutine>
#include <optional>
#include <span>

#include <quillet/io/deadlines.hpp>

namespace quillet {

enum class Woken { Ready, DeadlinePassed, Failed };

// The one rule for a wait raced against a timer: the timer ended it when it fired (its
// handler ran without error and cancelled the operation) and the operation came back
// aborted; an operation that completed wins, even when the deadline has passed meanwhile.
Woken outcome_of(bool completed, bool timer_fired, const asio::error_code& error);

struct WaitResult {
    Woken how;
    asio::error_code error;  // for Failed
};

// Waits until `socket` can take more bytes. Writes have no deadline.
class WritableWait {
public:
    explicit WritableWait(asio::ip::tcp::socket& socket) : socket_(socket) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) {
        socket_.async_wait(asio::socket_base::wait_write, [this, waiter](const asio::error_code& ec) {
            error_ = ec;
            waiter.resume();
        });
    }
    asio::error_code await_resume() const { return error_; }

private:
    asio::ip::tcp::socket& socket_;
    asio::error_code error_;
};

// Receives into `room` as soon as bytes are there (Asio tries the receive at once, then
// waits for readiness), or gives up at `deadline` when one is given. Through Asio's own
// receive the wait re-arms nothing in epoll: one system call less than a readiness wait.
class ReceiveSome {
public:
    struct Outcome {
        Woken how;
        std::size_t bytes;
        asio::error_code error;  // for Failed; asio::error::eof for an orderly end
    };

    ReceiveSome(asio::ip::tcp::socket& socket, asio::steady_timer& timer, std::span<unsigned char> room,
                std::optional<Clock::time_point> deadline)
        : socket_(socket), timer_(timer), room_(room), deadline_(deadline) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter);
    Outcome await_resume() const { return result_; }

private:
    void one_done();

    asio::ip::tcp::socket& socket_;
    asio::steady_timer& timer_;
    std::span<unsigned char> room_;
    std::optional<Clock::time_point> deadline_;
    std::coroutine_handle<> waiter_;
    int pending_ = 0;
    bool timer_fired_ = false;
    std::size_t bytes_ = 0;
    asio::error_code socket_error_;
    Outcome result_{Woken::Ready, 0, {}};
};

// Connects `socket` (already open) to `endpoint`, giving up at `deadline`.
class ConnectWait {
public:
    ConnectWait(asio::ip::tcp::socket& socket, asio::steady_timer& timer, const asio::ip::tcp::endpoint& endpoint,
                Clock::time_point deadline)
        : socket_(socket), timer_(timer), endpoint_(endpoint), deadline_(deadline) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter);
    WaitResult await_resume() const { return result_; }

private:
    void one_done();

    asio::ip::tcp::socket& socket_;
    asio::steady_timer& timer_;
    asio::ip::tcp::endpoint endpoint_;
    Clock::time_point deadline_;
    std::coroutine_handle<> waiter_;
    int pending_ = 0;
    bool connected_ = false;
    bool timer_fired_ = false;
    asio::error_code error_;
    WaitResult result_{Woken::Ready, {}};
};

}  // namespace quillet
