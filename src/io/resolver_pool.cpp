#include "io/resolver_pool.hpp"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <quillet/internal_fault.hpp>

namespace quillet {

struct ResolverPool::Crew {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::vector<std::thread> workers;
    std::vector<std::thread::id> finished;  // ended on their own, not yet joined
    std::size_t idle = 0;
    std::size_t alive = 0;  // started and not yet out of work()
    bool stopping = false;

    void work();
    void reap_locked();
};

ResolverPool::ResolverPool() = default;
ResolverPool::~ResolverPool() { shut_down(); }

ResolverPool::Crew* ResolverPool::own_crew() noexcept {
    // A crew made in another process came with a fork: the parent's, left untouched. getpid
    // is asked here only, on a lookup or a shut-down, never on a path that runs per request.
    if (crew_ && crew_process_ != ::getpid()) static_cast<void>(crew_.release());
    return crew_.get();
}

void ResolverPool::submit(std::function<void()> job) {
    if (!own_crew()) {
        crew_ = std::make_unique<Crew>();
        crew_process_ = ::getpid();
    }
    Crew& crew = *crew_;
    std::unique_lock lock(crew.mutex);
    crew.reap_locked();
    crew.jobs.push_back(std::move(job));
    if (crew.idle >= crew.jobs.size()) {
        crew.wake.notify_one();
        return;
    }
    if (crew.alive >= MAX_WORKERS) return;  // queued for the next free worker
    try {
        crew.workers.emplace_back([&crew] { crew.work(); });
        ++crew.alive;
    } catch (const std::system_error& e) {
        if (crew.alive == 0) {
            crew.jobs.pop_back();
            throw InternalFault(std::string("failed to start a resolver thread: ") + e.what());
        }
    }
}

void ResolverPool::Crew::work() {
    std::unique_lock lock(mutex);
    for (;;) {
        if (stopping) break;
        if (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            job();
            job = nullptr;  // release what the job holds before taking the lock again
            lock.lock();
            continue;
        }
        ++idle;
        bool woken = wake.wait_for(lock, IDLE_LIFETIME, [this] { return stopping || !jobs.empty(); });
        --idle;
        if (!woken) break;
    }
    --alive;
    if (!stopping) finished.push_back(std::this_thread::get_id());  // shut_down joins the rest itself
}

void ResolverPool::Crew::reap_locked() {
    for (auto id : finished) {
        auto it = std::find_if(workers.begin(), workers.end(), [id](const std::thread& t) { return t.get_id() == id; });
        if (it == workers.end()) continue;
        it->join();  // it has left work(); joining only waits for the thread's exit
        workers.erase(it);
    }
    finished.clear();
}

void ResolverPool::shut_down() noexcept {
    Crew* crew = own_crew();
    if (!crew) return;
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(crew->mutex);
        crew->stopping = true;
        crew->jobs.clear();
        workers.swap(crew->workers);
        crew->finished.clear();
    }
    crew->wake.notify_all();
    for (auto& t : workers) t.join();
    std::lock_guard lock(crew->mutex);
    crew->stopping = false;  // usable again, though no owner needs that today
}

std::size_t ResolverPool::live_workers() const {
    if (!crew_ || crew_process_ != ::getpid()) return 0;
    std::lock_guard lock(crew_->mutex);
    return crew_->alive;
}

}  // namespace quillet
