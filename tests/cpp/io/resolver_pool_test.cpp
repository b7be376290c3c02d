// The lookup workers across a fork: a child inherits none of their threads.

#include "io/resolver_pool.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "support/child_process.hpp"

namespace quillet {
namespace {

// ThreadSanitizer cannot follow a thread started in a child forked from a process with threads.
#ifdef __SANITIZE_THREAD__
constexpr bool THREAD_SANITIZER = true;
#else
constexpr bool THREAD_SANITIZER = false;
#endif

// A job submitted now runs within a second.
bool runs_soon(ResolverPool& pool) {
    auto ran = std::make_shared<std::promise<void>>();
    auto done = ran->get_future();
    pool.submit([ran] { ran->set_value(); });
    return done.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
}

// Forked while a worker idles, with its condition variable waited on by that worker: the
// child gets a worker of its own at once and destroys its pool without waiting for the
// parent's worker or its condition variable; the parent's pool works on.
TEST(ResolverPool, AChildForkedWhileAWorkerLivesStartsAfresh) {
    auto pool = std::make_unique<ResolverPool>();
    ASSERT_TRUE(runs_soon(*pool));
    for (const bool looks_up : {false, true}) {
        if (looks_up && THREAD_SANITIZER) continue;
        const auto child = test::child_outcome([&] {
            if (looks_up && (!runs_soon(*pool) || pool->live_workers() != 1)) return 1;
            pool.reset();
            return 0;
        });
        EXPECT_EQ(child, "exited with 0") << (looks_up ? "a job, then the pool destroyed" : "the pool destroyed");
    }
    EXPECT_EQ(pool->live_workers(), 1u);
    EXPECT_TRUE(runs_soon(*pool)) << "the parent's worker serves on";
    EXPECT_EQ(pool->live_workers(), 1u);
    if (THREAD_SANITIZER) GTEST_SKIP() << "a job in the child: ThreadSanitizer cannot start threads after such a fork";
}

}  // namespace
}  // namespace quillet
