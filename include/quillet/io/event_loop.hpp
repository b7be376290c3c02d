#pragma once
// A single-threaded event loop: Asio's io_context (epoll readiness and timers) plus the
// resolver pool. It runs only while a caller drives one task to completion on its own
// thread; between calls nothing of it runs.

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <quillet/error/hdc_error.hpp>
#include <quillet/error/internal_fault.hpp>
#include <quillet/io/resolver_pool.hpp>
#include <quillet/io/task.hpp>

namespace quillet {

class EventLoop {
public:
    // Fails with the system's error when the readiness or timer machinery cannot be created.
    static Result<std::unique_ptr<EventLoop>> create();

    asio::io_context& context() { return context_; }
    ResolverPool& resolvers() { return resolvers_; }

    // Drives `task` to completion on the calling thread and returns its value. Throws
    // InternalFault when this thread is already driving an event loop.
    template <class T> T run(Task<T> task) {
        Driving driving;
        task.start();
        while (!task.done())
            if (context_.run_one() == 0) throw InternalFault("event loop stopped before the operation finished");
        return task.take();
    }

private:
    EventLoop() : context_(1), keep_running_(context_.get_executor()) {}

    struct Driving {
        Driving();
        ~Driving();
    };

    asio::io_context context_;
    // Without it Asio stops the context each time its work runs out, and waking the
    // reactor for that stop costs a system call per operation.
    asio::executor_work_guard<asio::io_context::executor_type> keep_running_;
    ResolverPool resolvers_;
};

}  // namespace quillet
