#include <quillet/io/tcp_connect.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <cerrno>
#include <coroutine>
#include <optional>

#include <quillet/io/address.hpp>
#include <quillet/io/deadlines.hpp>
#include <quillet/io/system_error.hpp>
#include <quillet/io/waits.hpp>

namespace quillet {

namespace {

// Waits for a resolution running on a worker, or for the deadline.
class ResolutionWait final : EventLoop::Expiring {
public:
    // Shared with the worker's posted result; the loop's thread alone reads and writes it.
    struct Slot {
        ResolutionWait* waiter = nullptr;
    };

    ResolutionWait(EventLoop& loop, std::shared_ptr<Slot> slot, Clock::time_point deadline)
        : loop_(loop), slot_(std::move(slot)), deadline_(deadline) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) {
        waiter_ = waiter;
        slot_->waiter = this;
        loop_.arm(deadline_, *this);
    }
    // Nothing: the deadline passed before the resolution ended.
    std::optional<Result<Endpoints>> await_resume() { return std::move(result_); }

    void deliver(Result<Endpoints> result) {
        result_ = std::move(result);
        loop_.disarm(*this);
        slot_->waiter = nullptr;
        waiter_.resume();
    }

private:
    void expire() override {
        slot_->waiter = nullptr;  // a result posted after this is dropped
        waiter_.resume();
    }

    EventLoop& loop_;
    std::shared_ptr<Slot> slot_;
    Clock::time_point deadline_;
    std::coroutine_handle<> waiter_;
    std::optional<Result<Endpoints>> result_;
};

Task<std::optional<Result<Endpoints>>> resolve_on_worker(EventLoop& runtime, HostAndPort target,
                                                         Clock::time_point deadline) {
    auto slot = std::make_shared<ResolutionWait::Slot>();
    runtime.resolvers().submit([slot, &context = runtime.context(), target = std::move(target)] {
        auto result = resolve_host(target);
        asio::post(context, [slot, result = std::move(result)]() mutable {
            if (slot->waiter) slot->waiter->deliver(std::move(result));
        });
    });
    co_return co_await ResolutionWait(runtime, slot, deadline);
}

// A socket that a child process does not inherit, like Python's own: otherwise the
// server would see the close only when every child that forked meanwhile has exited.
// Close-on-exec is a descriptor flag; no socket option is set. It is non-blocking from
// the start: every send and receive is tried at once, and Asio only waits.
Status open_socket(asio::ip::tcp::socket& socket, const asio::ip::tcp::endpoint& endpoint) {
    const int fd = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0) return fail(from_errno(errno));
    asio::error_code ec;
    socket.assign(endpoint.protocol(), fd, ec);
    if (ec) {
        ::close(fd);
        return fail(from_system_error(ec));
    }
    return {};
}

// Connects the non-blocking `socket`: a connect in progress is waited for until it can
// write, and its outcome read from the socket's pending error.
Task<WaitResult> connect_socket(EventLoop& runtime, asio::ip::tcp::socket& socket,
                                const asio::ip::tcp::endpoint& endpoint, Clock::time_point deadline) {
    const int fd = socket.native_handle();
    if (::connect(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size())) == 0)
        co_return WaitResult{Woken::Ready, {}};
    if (errno != EINPROGRESS && errno != EINTR) co_return WaitResult{Woken::Failed, {errno, asio::system_category()}};
    auto woken = co_await WritableWait(runtime, socket, deadline);
    if (woken.how != Woken::Ready) co_return woken;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error) co_return WaitResult{Woken::Failed, {error, asio::system_category()}};
    co_return woken;
}

}  // namespace

Task<Result<std::unique_ptr<PacketStream>>> tcp_connect(EventLoop& runtime, std::string_view addr) {
    auto target = split_host_port(addr);
    if (!target) co_return fail(std::move(target.error()));
    // The host goes to the system as a C string: a NUL would cut it short and connect
    // somewhere else than the text names.
    if (target->host.find('\0') != std::string::npos) co_return fail(HdcError::io("address contains a nul byte"));
    const auto deadline = deadline_after(TimeoutName::Connect);

    Endpoints endpoints;
    if (auto numeric = numeric_endpoint(*target)) {
        endpoints.push_back(*numeric);
    } else {
        auto resolved = co_await resolve_on_worker(runtime, std::move(*target), deadline);
        if (!resolved) co_return fail(HdcError::Timeout{});
        if (!*resolved) co_return fail(std::move(resolved->error()));
        endpoints = std::move(**resolved);
    }
    if (endpoints.empty()) co_return fail(HdcError::io("could not resolve to any address"));

    std::optional<HdcError> last_failure;
    for (const auto& endpoint : endpoints) {
        asio::ip::tcp::socket socket(runtime.context());
        if (auto opened = open_socket(socket, endpoint); !opened) {
            last_failure = std::move(opened.error());
            continue;
        }
        auto woken = co_await connect_socket(runtime, socket, endpoint, deadline);
        if (woken.how == Woken::Ready) co_return std::make_unique<PacketStream>(runtime, std::move(socket));
        if (woken.how == Woken::DeadlinePassed) co_return fail(HdcError::Timeout{});
        last_failure = from_system_error(woken.error);
    }
    co_return fail(std::move(*last_failure));
}

}  // namespace quillet
