#pragma once
// The one wait of the I/O layer, for coroutines of Task: until a descriptor is readable
// (POLLIN) or writable (POLLOUT), or until a deadline when there is one. The loop resumes
// the waiting coroutine from its poll, so nothing outlives the frame that waits.

#include <poll.h>

#include <coroutine>
#include <optional>

#include "io/loop_access.hpp"

namespace quillet {

struct Woken {
    // What poll reported for the descriptor (POLLIN, POLLOUT, POLLERR, POLLHUP); 0 when the
    // deadline passed first.
    short events;
    bool deadline_passed() const { return events == 0; }
};

class Readiness {
public:
    Readiness(EventLoop& loop, int descriptor, short events, std::optional<Clock::time_point> deadline = {})
        : loop_(loop), descriptor_(descriptor), events_(events), deadline_(deadline) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> task) noexcept {
        detail::LoopAccess::wait_for(loop_, task, descriptor_, events_, deadline_);
    }
    Woken await_resume() const noexcept { return {detail::LoopAccess::ready(loop_)}; }

private:
    EventLoop& loop_;
    int descriptor_;
    short events_;
    std::optional<Clock::time_point> deadline_;
};

}  // namespace quillet
