// The event loop's own rules: a wait's deadline is the poll's timeout, and a signal never
// moves it; a task that waits for nothing the loop knows of is a broken invariant; a task
// that is ready needs no wait.

#include <quillet/event_loop.hpp>

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <coroutine>

#include "io/descriptor.hpp"
#include "io/readiness.hpp"
#include "support/loop.hpp"
#include "support/signal_storm.hpp"

namespace quillet {
namespace {

using std::chrono::milliseconds;

Task<Woken> wait_readable(EventLoop& loop, int fd, Clock::time_point deadline) {
    co_return co_await Readiness(loop, fd, POLLIN, deadline);
}

// Signals every few milliseconds for two seconds, each interrupting the poll: were the
// timeout taken afresh after each, the wait would end only after the last of them.
TEST(EventLoop, SignalsNeverPushTheDeadlineBack) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    Descriptor quiet(ends[0]), other(ends[1]);
    test::Loop loop;
    test::SignalStorm signals(milliseconds(5), milliseconds(2000));
    const auto started = Clock::now();
    const Woken woken = loop.run(wait_readable(*loop.loop, quiet.get(), started + milliseconds(300)));
    const auto waited = Clock::now() - started;
    EXPECT_TRUE(woken.deadline_passed());
    EXPECT_GE(waited, milliseconds(300));
    EXPECT_LT(waited, milliseconds(1500)) << "the signals moved the deadline";
}

struct Lost {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
};

Task<int> wait_for_nothing() {
    co_await Lost{};
    co_return 1;
}

TEST(EventLoop, ATaskWaitingForNothingItKnowsIsAnInternalFault) {
    test::Loop loop;
    try {
        loop.run(wait_for_nothing());
        ADD_FAILURE() << "the run returned";
    } catch (const InternalFault& fault) {
        EXPECT_STREQ(fault.what(), "a task is waiting for nothing the event loop knows of");
    }
    // The loop stays usable: the unwound run left no wait behind.
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    Descriptor quiet(ends[0]), other(ends[1]);
    EXPECT_TRUE(loop.run(wait_readable(*loop.loop, quiet.get(), Clock::now())).deadline_passed());
}

Task<int> one_more(Task<int> ready) { co_return co_await std::move(ready) + 1; }

// An operation that finished without waiting hands back a ready task: awaited, it gives
// its value at once, and run on its own it needs no wait.
TEST(EventLoop, AReadyTaskGivesItsValueWithoutWaiting) {
    test::Loop loop;
    EXPECT_EQ(loop.run(Task<int>::ready(41)), 41);
    EXPECT_EQ(loop.run(one_more(Task<int>::ready(41))), 42);
    loop.run(Task<void>::ready());
}

}  // namespace
}  // namespace quillet
