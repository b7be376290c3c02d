#pragma once
// A single-threaded event loop: Asio's io_context (epoll readiness) plus the resolver
// pool. It runs only while a caller drives one task to completion on its own thread;
// between calls nothing of it runs.
//
// Deadlines need no timer: a task waits for one thing at a time, and a wait that has a
// deadline arms it here; the loop then sleeps in epoll_wait no longer than until that
// deadline and, when it passes with nothing to run, tells the wait to end (expire()). So
// a deadline costs no system call of its own, and the reactor needs no timerfd.

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <quillet/error/hdc_error.hpp>
#include <quillet/error/internal_fault.hpp>
#include <quillet/io/deadlines.hpp>
#include <quillet/io/resolver_pool.hpp>
#include <quillet/io/task.hpp>

namespace quillet {

class EventLoop {
public:
    // Something in flight that the loop ends at its deadline unless it completes first.
    class Expiring {
    public:
        // Called by the loop, once, when the deadline has passed and nothing was left to
        // run; the wait must then end (its handler, or its resumption, follows).
        virtual void expire() = 0;

    protected:
        ~Expiring() = default;
    };

    // Fails with the system's error when the readiness machinery cannot be created.
    static Result<std::unique_ptr<EventLoop>> create();

    asio::io_context& context() { return context_; }
    ResolverPool& resolvers() { return resolvers_; }

    // One wait at a time may have a deadline; a second is a broken invariant.
    void arm(Clock::time_point deadline, Expiring& wait);
    void disarm(Expiring& wait) {
        if (armed_ == &wait) armed_ = nullptr;
    }

    // Drives `task` to completion on the calling thread and returns its value. Throws
    // InternalFault when this thread is already driving an event loop.
    template <class T> T run(Task<T> task) {
        Driving driving(*this);
        task.start();
        while (!task.done()) step();
        return task.take();
    }

    // Detaches every registration from the reactor, so that closing a socket afterwards
    // costs no epoll_ctl, then ends the resolver workers. The loop runs nothing more.
    void shut_down() noexcept;

private:
    EventLoop() : context_(1), keep_running_(context_.get_executor()) {}

    // Runs one handler, or expires the armed wait once its deadline has passed.
    void step();

    struct Driving {
        explicit Driving(EventLoop& loop);
        ~Driving();
        EventLoop& loop;
    };

    // The io_context with its shutdown in reach: Asio's own destruction order closes
    // sockets only after the reactor, and the client's destruction wants that too.
    struct Context : asio::io_context {
        using asio::io_context::io_context;
        using asio::execution_context::shutdown;
    };

    Context context_;
    // Without it Asio stops the context each time its work runs out, and waking the
    // reactor for that stop costs a system call per operation.
    asio::executor_work_guard<asio::io_context::executor_type> keep_running_;
    ResolverPool resolvers_;
    Expiring* armed_ = nullptr;
    Clock::time_point armed_until_{};
};

}  // namespace quillet
