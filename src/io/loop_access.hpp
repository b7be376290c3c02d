#pragma once
// What the I/O layer reaches inside an EventLoop: the one wait of the task it drives, and
// the lookup workers. Consumers see none of it.

#include <quillet/event_loop.hpp>

#include <coroutine>
#include <optional>

namespace quillet {

class ResolverPool;

namespace detail {

struct LoopAccess {
    // The task waits until `descriptor` reports one of `events`, or until `deadline`.
    static void wait_for(EventLoop& loop, std::coroutine_handle<> task, int descriptor, short events,
                         std::optional<Clock::time_point> deadline) {
        loop.waiting_ = {task, descriptor, events, deadline, 0};
    }
    // After the task was resumed: what poll reported, or 0 when the deadline passed.
    static short ready(const EventLoop& loop) { return loop.waiting_.ready; }

    // The lookup workers, started with the first lookup.
    static ResolverPool& resolvers(EventLoop& loop);
    // The workers, or none when no lookup has needed them yet.
    static const ResolverPool* started_resolvers(const EventLoop& loop) { return loop.resolvers_.get(); }
};

}  // namespace detail
}  // namespace quillet
