#pragma once
// Worker threads for host-name resolution only. Workers start on demand (at most 512),
// each ends after 10 s without work, and all are joined when the pool shuts down; a
// resolution already running is waited for, one still queued is dropped.
//
// What the workers share (their threads, the queue, the counts, the mutex and the
// condition variable) is one crew on the heap, made by the first submit in a process. A
// child forked while workers live inherits the crew but none of its threads, perhaps with
// the mutex held by a parent thread at the fork or the condition variable waited on by
// the parent's threads. So a submit and a shut-down in another process than the crew's
// leave that crew as it is, for good (never locked, joined or destroyed: a deliberate
// leak), and the child starts afresh with none. The parent is untouched.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace quillet {

class ResolverPool {
public:
    static constexpr std::size_t MAX_WORKERS = 512;
    static constexpr std::chrono::seconds IDLE_LIFETIME{10};

    ResolverPool();
    ResolverPool(const ResolverPool&) = delete;
    ResolverPool& operator=(const ResolverPool&) = delete;
    ~ResolverPool();

    // Runs `job` on a worker. Throws InternalFault when no worker exists and none can be started.
    void submit(std::function<void()> job);
    void shut_down() noexcept;

    // In this process: none in a child that has not looked anything up since the fork.
    std::size_t live_workers() const;

private:
    struct Crew;
    // The crew of this process, or null: one made in another process is given up.
    Crew* own_crew() noexcept;

    std::unique_ptr<Crew> crew_;
    pid_t crew_process_ = 0;  // the process that made crew_
};

}  // namespace quillet
