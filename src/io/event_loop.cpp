#include <quillet/event_loop.hpp>

#include <poll.h>

#include <cerrno>
#include <climits>
#include <new>
#include <utility>

#include <quillet/internal_fault.hpp>

#include "io/loop_access.hpp"
#include "io/resolver_pool.hpp"
#include "protocol/per_thread.hpp"

namespace quillet {

namespace {

QUILLET_INITIAL_EXEC_TLS thread_local bool driving = false;  // looked at by every call

// The poll timeout for a wait until `deadline`: rounded up, so that the wait never ends
// before its deadline and spins for the rest.
int timeout_until(const std::optional<Clock::time_point>& deadline) {
    if (!deadline) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return left <= 0 ? 0 : left >= INT_MAX ? INT_MAX : static_cast<int>(left);
}

}  // namespace

EventLoop::EventLoop() = default;
EventLoop::~EventLoop() = default;

Result<std::unique_ptr<EventLoop>> EventLoop::create() {
    // The loop owns no descriptor until a task waits, so want of memory is its only failure.
    std::unique_ptr<EventLoop> loop(new (std::nothrow) EventLoop());
    if (!loop) return fail(HdcError::os(ENOMEM));
    return loop;
}

void EventLoop::wait() {
    Waiting& w = waiting_;
    if (!w.task) throw InternalFault("a task is waiting for nothing the event loop knows of");
    pollfd watched{w.descriptor, w.events, 0};
    for (;;) {
        const int n = ::poll(&watched, 1, timeout_until(w.deadline));
        if (n > 0) {
            w.ready = watched.revents;
            break;
        }
        // A timeout that ran out, or a signal: the deadline has passed, or the wait goes on
        // for what is left of it, never for a fresh timeout.
        if (n == 0 && w.deadline && Clock::now() >= *w.deadline) {
            w.ready = 0;
            break;
        }
        if (n < 0 && errno != EINTR)
            throw InternalFault("the event loop's wait failed: " + IoFailure::os(errno).to_string());
    }
    std::exchange(w.task, {}).resume();
}

void EventLoop::shut_down() noexcept {
    if (resolvers_) resolvers_->shut_down();
}

bool EventLoop::driving_on_this_thread() noexcept { return driving; }

EventLoop::Driving::Driving(EventLoop& l) : loop(l) {
    if (driving) throw InternalFault("cannot start an event loop from within an event loop");
    driving = true;
}

EventLoop::Driving::~Driving() {
    driving = false;
    loop.waiting_ = {};  // a run that unwound leaves no wait behind
}

ResolverPool& detail::LoopAccess::resolvers(EventLoop& loop) {
    if (!loop.resolvers_) loop.resolvers_ = std::make_unique<ResolverPool>();
    return *loop.resolvers_;
}

}  // namespace quillet
