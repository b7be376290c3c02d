#include <quillet/io/event_loop.hpp>

#include <asio/steady_timer.hpp>
#include <system_error>

#include <quillet/io/system_error.hpp>

namespace quillet {

namespace {
thread_local bool driving = false;
}

Result<std::unique_ptr<EventLoop>> EventLoop::create() {
    try {
        std::unique_ptr<EventLoop> loop(new EventLoop());
        // A timer brings up the reactor (epoll, eventfd, timerfd) now, so a refused
        // descriptor shows here rather than in the middle of a later operation.
        asio::steady_timer probe(loop->context_);
        return loop;
    } catch (const std::system_error& e) {
        return fail(from_system_error(e.code()));
    }
}

EventLoop::Driving::Driving() {
    if (driving) throw InternalFault("cannot start an event loop from within an event loop");
    driving = true;
}

EventLoop::Driving::~Driving() { driving = false; }

}  // namespace quillet
