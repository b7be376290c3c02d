#include <quillet/io/event_loop.hpp>

#include <asio/ip/tcp.hpp>
#include <system_error>
#include <utility>

#include <quillet/io/system_error.hpp>

namespace quillet {

namespace {
thread_local bool driving = false;
}

Result<std::unique_ptr<EventLoop>> EventLoop::create() {
    try {
        std::unique_ptr<EventLoop> loop(new EventLoop());
        // A socket object brings up the reactor (epoll and its eventfd) now, so that a
        // refused descriptor shows here rather than in the middle of a later operation.
        asio::ip::tcp::socket probe(loop->context_);
        return loop;
    } catch (const std::system_error& e) {
        return fail(from_system_error(e.code()));
    }
}

void EventLoop::arm(Clock::time_point deadline, Expiring& wait) {
    if (armed_) throw InternalFault("two deadlines armed at once on one event loop");
    armed_ = &wait;
    armed_until_ = deadline;
}

void EventLoop::step() {
    if (armed_) {
        if (context_.run_one_until(armed_until_)) return;
        std::exchange(armed_, nullptr)->expire();
        return;
    }
    if (context_.run_one() == 0) throw InternalFault("event loop stopped before the operation finished");
}

void EventLoop::shut_down() noexcept {
    context_.shutdown();
    resolvers_.shut_down();
}

EventLoop::Driving::Driving(EventLoop& l) : loop(l) {
    if (driving) throw InternalFault("cannot start an event loop from within an event loop");
    driving = true;
}

EventLoop::Driving::~Driving() {
    driving = false;
    loop.armed_ = nullptr;  // a run that unwound leaves no wait behind to expire
}

}  // namespace quillet
