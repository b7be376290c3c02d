/*
 * Puts Asio socket waits under the loop's deadlines. Each awaiter arms its deadline before
 * starting the async operation, and the completion handler disarms it, records an outcome and
 * resumes the coroutine. On expiry, expire sets a flag and cancels the socket, so the handler sees
 * operation_aborted and outcome_of reports DeadlinePassed.
 */
#include <quillet/io/waits.hpp>

namespace quillet {

Woken outcome_of(bool completed, bool expired, const asio::error_code& error) {
    if (completed) return Woken::Ready;  // an operation that completed wins over a passed deadline
    // An abort without the expired flag did not come from expire, so it counts as Failed.
    if (expired && error == asio::error::operation_aborted) return Woken::DeadlinePassed;
    return Woken::Failed;
}

namespace {

// Arms the deadline, then starts the operation; a start that throws leaves nothing armed.
template <class Start> void armed_start(EventLoop& loop, EventLoop::Expiring& wait,
                                        const std::optional<Clock::time_point>& deadline, Start start) {
    if (deadline) loop.arm(*deadline, wait);
    try {
        start();
    } catch (...) {
        loop.disarm(wait);
        throw;
    }
}

}  // namespace

void WritableWait::await_suspend(std::coroutine_handle<> waiter) {
    armed_start(loop_, *this, deadline_, [&] {
        socket_.async_wait(asio::socket_base::wait_write, [this, waiter](const asio::error_code& ec) {
            loop_.disarm(*this);
            result_ = {outcome_of(!ec, expired_, ec), ec};
            waiter.resume();
        });
    });
}

void WritableWait::expire() {
    expired_ = true;
    asio::error_code ignored;
    socket_.cancel(ignored);
}

void ReceiveSome::await_suspend(std::coroutine_handle<> waiter) {
    armed_start(loop_, *this, deadline_, [&] {
        socket_.async_read_some(buffers_, [this, waiter](const asio::error_code& ec, std::size_t n) {
            loop_.disarm(*this);
            // Any bytes received count as Ready, even when an error code comes with them.
            result_ = {outcome_of(n > 0, expired_, ec), n, ec};
            waiter.resume();
        });
    });
}

void ReceiveSome::expire() {
    expired_ = true;
    asio::error_code ignored;
    socket_.cancel(ignored);
}

}  // namespace quillet
