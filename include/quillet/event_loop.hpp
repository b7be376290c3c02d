#pragma once
// The event loop of one client: single-threaded, run only while a caller drives one task to
// completion on its own thread, so that between calls nothing of it runs.
//
// A task waits for one thing at a time: a socket to become readable or writable, or the
// answer of a host-name lookup running on a worker thread. The loop is therefore one
// poll(2) on one descriptor, with the deadline of that wait, if it has one, as the timeout;
// a signal that interrupts the poll makes it wait again for what is left until the same
// deadline. When the descriptor is ready or the deadline has passed, the loop resumes the
// task, which runs on until it waits again or ends.

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

#include <quillet/hdc_error.hpp>
#include <quillet/internal_fault.hpp>
#include <quillet/task.hpp>

namespace quillet {

using Clock = std::chrono::steady_clock;

class ResolverPool;
namespace detail {
struct LoopAccess;
}

class EventLoop {
public:
    // Fails only for want of memory: the loop holds no descriptor of its own.
    [[nodiscard]] static Result<std::unique_ptr<EventLoop>> create();

    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;
    ~EventLoop();

    // Drives `task` to completion on the calling thread and returns its value. Throws
    // InternalFault when this thread is already driving an event loop, when the task waits
    // for nothing the loop knows of, or when the wait fails other than by a signal.
    template <class T> T run(Task<T> task) {
        Driving driving(*this);
        task.start();
        while (!task.done()) wait();
        return task.take();
    }

    // Ends the host-name lookup workers, waiting for a lookup still running.
    void shut_down() noexcept;

    // Whether the calling thread is inside run() of some event loop at this moment.
    static bool driving_on_this_thread() noexcept;

private:
    friend struct detail::LoopAccess;

    EventLoop();
    // Sleeps in poll until the waiting task's descriptor is ready or its deadline passes,
    // then resumes the task.
    void wait();

    struct Driving {
        explicit Driving(EventLoop& loop);
        ~Driving();
        EventLoop& loop;
    };

    // The one wait of the task being driven.
    struct Waiting {
        std::coroutine_handle<> task;
        int descriptor = -1;
        short events = 0;
        std::optional<Clock::time_point> deadline;
        short ready = 0;  // what poll reported; none: the deadline passed
    };

    Waiting waiting_;
    std::unique_ptr<ResolverPool> resolvers_;  // started by the first host-name lookup
};

}  // namespace quillet
