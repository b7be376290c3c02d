#pragma once
// Worker threads for host-name resolution only. Workers start on demand (at most 512),
// each ends after 10 s without work, and all are joined when the pool shuts down; a
// resolution already running is waited for, one still queued is dropped.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillet {

class ResolverPool {
public:
    static constexpr std::size_t MAX_WORKERS = 512;
    static constexpr std::chrono::seconds IDLE_LIFETIME{10};

    ResolverPool() = default;
    ResolverPool(const ResolverPool&) = delete;
    ResolverPool& operator=(const ResolverPool&) = delete;
    ~ResolverPool() { shut_down(); }

    // Runs `job` on a worker. Throws InternalFault when no worker exists and none can be started.
    void submit(std::function<void()> job);
    void shut_down() noexcept;

    std::size_t live_workers() const;

private:
    void work();
    void reap_locked();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> workers_;
    std::vector<std::thread::id> finished_;  // ended on their own, not yet joined
    std::size_t idle_ = 0;
    std::size_t alive_ = 0;  // started and not yet out of work()
    bool stopping_ = false;
};

}  // namespace quillet
