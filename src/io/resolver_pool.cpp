#include "io/resolver_pool.hpp"

#include <algorithm>
#include <system_error>

#include <quillet/internal_fault.hpp>

namespace quillet {

void ResolverPool::submit(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    reap_locked();
    jobs_.push_back(std::move(job));
    if (idle_ >= jobs_.size()) {
        wake_.notify_one();
        return;
    }
    if (alive_ >= MAX_WORKERS) return;  // queued for the next free worker
    try {
        workers_.emplace_back([this] { work(); });
        ++alive_;
    } catch (const std::system_error& e) {
        if (alive_ == 0) {
            jobs_.pop_back();
            throw InternalFault(std::string("failed to start a resolver thread: ") + e.what());
        }
    }
}

void ResolverPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_) break;
        if (!jobs_.empty()) {
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr;  // release what the job holds before taking the lock again
            lock.lock();
            continue;
        }
        ++idle_;
        bool woken = wake_.wait_for(lock, IDLE_LIFETIME, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (!woken) break;
    }
    --alive_;
    if (!stopping_) finished_.push_back(std::this_thread::get_id());  // shut_down joins the rest itself
}

void ResolverPool::reap_locked() {
    for (auto id : finished_) {
        auto it =
            std::find_if(workers_.begin(), workers_.end(), [id](const std::thread& t) { return t.get_id() == id; });
        if (it == workers_.end()) continue;
        it->join();  // it has left work(); joining only waits for the thread's exit
        workers_.erase(it);
    }
    finished_.clear();
}

void ResolverPool::shut_down() noexcept {
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
        workers.swap(workers_);
        finished_.clear();
    }
    wake_.notify_all();
    for (auto& t : workers) t.join();
    std::lock_guard lock(mutex_);
    stopping_ = false;  // usable again, though no owner needs that today
}

std::size_t ResolverPool::live_workers() const {
    std::lock_guard lock(mutex_);
    return alive_;
}

}  // namespace quillet
