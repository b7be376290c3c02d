#pragma once
// Awaitables over Asio's waits, for coroutines of Task. A wait under a deadline arms it on
// the event loop, which expires the wait by cancelling the socket's operation; the
// coroutine resumes only from the operation's handler, so no handler outlives the frame
// that waits.

#include <array>
#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>
#include <coroutine>
#include <optional>

#include <quillet/io/deadlines.hpp>
#include <quillet/io/event_loop.hpp>

namespace quillet {

enum class Woken { Ready, DeadlinePassed, Failed };

// The one rule for a wait that a deadline may end: the deadline ended it when the loop
// expired it and the operation came back aborted; an operation that completed wins, even
// when the deadline has passed meanwhile.
Woken outcome_of(bool completed, bool expired, const asio::error_code& error);

struct WaitResult {
    Woken how;
    asio::error_code error;  // for Failed
};

// Waits until `socket` can take more bytes (a connect in progress: until it is done), or
// until the deadline when there is one.
class WritableWait final : EventLoop::Expiring {
public:
    WritableWait(EventLoop& loop, asio::ip::tcp::socket& socket, std::optional<Clock::time_point> deadline = {})
        : loop_(loop), socket_(socket), deadline_(deadline) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter);
    WaitResult await_resume() const { return result_; }

private:
    void expire() override;

    EventLoop& loop_;
    asio::ip::tcp::socket& socket_;
    std::optional<Clock::time_point> deadline_;
    bool expired_ = false;
    WaitResult result_{Woken::Ready, {}};
};

// Receives into two buffers at once (Asio's receive is one recvmsg), as soon as bytes are
// there, or gives up at the deadline when there is one. Asio tries the receive first only
// when it has seen readiness since its last receive came back short; otherwise it waits
// in epoll_wait straight away, which re-arms nothing.
class ReceiveSome final : EventLoop::Expiring {
public:
    using Buffers = std::array<asio::mutable_buffer, 2>;
    struct Outcome {
        Woken how;
        std::size_t bytes;
        asio::error_code error;  // for Failed; asio::error::eof for an orderly end
    };

    ReceiveSome(EventLoop& loop, asio::ip::tcp::socket& socket, Buffers buffers,
                std::optional<Clock::time_point> deadline)
        : loop_(loop), socket_(socket), buffers_(buffers), deadline_(deadline) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter);
    Outcome await_resume() const { return result_; }

private:
    void expire() override;

    EventLoop& loop_;
    asio::ip::tcp::socket& socket_;
    Buffers buffers_;
    std::optional<Clock::time_point> deadline_;
    bool expired_ = false;
    Outcome result_{Woken::Ready, 0, {}};
};

}  // namespace quillet
