#include <quillet/io/waits.hpp>

namespace quillet {

Woken outcome_of(bool completed, bool timer_fired, const asio::error_code& error) {
    if (completed) return Woken::Ready;  // an operation that completed wins over a passed deadline
    if (timer_fired && error == asio::error::operation_aborted) return Woken::DeadlinePassed;
    return Woken::Failed;
}

void ReceiveSome::await_suspend(std::coroutine_handle<> waiter) {
    waiter_ = waiter;
    pending_ = deadline_ ? 2 : 1;
    socket_.async_read_some(asio::buffer(room_.data(), room_.size()),
                            [this](const asio::error_code& ec, std::size_t n) {
                                socket_error_ = ec;
                                bytes_ = n;
                                if (deadline_) timer_.cancel();
                                one_done();
                            });
    if (deadline_) {
        timer_.expires_at(*deadline_);
        timer_.async_wait([this](const asio::error_code& ec) {
            if (!ec) {
                timer_fired_ = true;
                socket_.cancel();
            }
            one_done();
        });
    }
}

void ReceiveSome::one_done() {
    if (--pending_) return;
    result_ = {outcome_of(bytes_ > 0, timer_fired_, socket_error_), bytes_, socket_error_};
    waiter_.resume();
}

void ConnectWait::await_suspend(std::coroutine_handle<> waiter) {
    waiter_ = waiter;
    pending_ = 2;
    socket_.async_connect(endpoint_, [this](const asio::error_code& ec) {
        error_ = ec;
        connected_ = !ec;
        timer_.cancel();
        one_done();
    });
    timer_.expires_at(deadline_);
    timer_.async_wait([this](const asio::error_code& ec) {
        if (!ec) {
            timer_fired_ = true;
            socket_.cancel();
        }
        one_done();
    });
}

void ConnectWait::one_done() {
    if (--pending_) return;
    result_ = {outcome_of(connected_, timer_fired_, error_), error_};
    waiter_.resume();
}

}  // namespace quillet
