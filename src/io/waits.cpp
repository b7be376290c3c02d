#include <quillet/io/waits.hpp>

namespace quillet {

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
            if (!ec) socket_.cancel();
            one_done();
        });
    }
}

void ReceiveSome::one_done() {
    if (--pending_) return;
    if (bytes_ > 0)
        result_ = {Woken::Ready, bytes_, {}};  // bytes that arrived win over a passed deadline
    else if (socket_error_ == asio::error::operation_aborted)
        result_ = {Woken::DeadlinePassed, 0, {}};
    else
        result_ = {Woken::Failed, 0, socket_error_};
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
    if (connected_)
        result_ = {Woken::Ready, {}};
    else if (timer_fired_ && error_ == asio::error::operation_aborted)
        result_ = {Woken::DeadlinePassed, {}};
    else
        result_ = {Woken::Failed, error_};
    waiter_.resume();
}

}  // namespace quillet
