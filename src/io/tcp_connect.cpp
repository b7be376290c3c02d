#include <quillet/io/tcp_connect.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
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
class ResolutionWait {
public:
    // Shared with the worker's posted result; the loop's thread alone reads and writes it.
    struct Slot {
        ResolutionWait* waiter = nullptr;
    };

    ResolutionWait(asio::steady_timer& timer, std::shared_ptr<Slot> slot, Clock::time_point deadline)
        : timer_(timer), slot_(std::move(slot)), deadline_(deadline) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) {
        waiter_ = waiter;
        slot_->waiter = this;
        timer_.expires_at(deadline_);
        timer_.async_wait([this](const asio::error_code&) {
            slot_->waiter = nullptr;  // a result posted after this is dropped
            waiter_.resume();
        });
    }
    // Nothing: the deadline passed before the resolution ended.
    std::optional<Result<Endpoints>> await_resume() { return std::move(result_); }

    void deliver(Result<Endpoints> result) {
        result_ = std::move(result);
        slot_->waiter = nullptr;
        timer_.cancel();
    }

private:
    asio::steady_timer& timer_;
    std::shared_ptr<Slot> slot_;
    Clock::time_point deadline_;
    std::coroutine_handle<> waiter_;
    std::optional<Result<Endpoints>> result_;
};

Task<std::optional<Result<Endpoints>>> resolve_on_worker(EventLoop& runtime, asio::steady_timer& timer,
                                                         HostAndPort target, Clock::time_point deadline) {
    auto slot = std::make_shared<ResolutionWait::Slot>();
    runtime.resolvers().submit([slot, &context = runtime.context(), target = std::move(target)] {
        auto result = resolve_host(target);
        asio::post(context, [slot, result = std::move(result)]() mutable {
            if (slot->waiter) slot->waiter->deliver(std::move(result));
        });
    });
    co_return co_await ResolutionWait(timer, slot, deadline);
}

// A socket that a child process does not inherit, like Python's own: otherwise the
// server would see the close only when every child that forked meanwhile has exited.
// Close-on-exec is a descriptor flag; no socket option is set.
Status open_socket(asio::ip::tcp::socket& socket, const asio::ip::tcp::endpoint& endpoint) {
    const int fd = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return fail(from_errno(errno));
    asio::error_code ec;
    socket.assign(endpoint.protocol(), fd, ec);
    if (ec) {
        ::close(fd);
        return fail(from_system_error(ec));
    }
    return {};
}

}  // namespace

Task<Result<std::unique_ptr<PacketStream>>> tcp_connect(EventLoop& runtime, std::string_view addr) {
    // The host goes to the system as a C string: a NUL would cut it short and connect
    // somewhere else than the text names.
    if (addr.find('\0') != std::string_view::npos) co_return fail(HdcError::io("address contains a nul byte"));
    const auto deadline = deadline_after(TimeoutName::Connect);
    asio::steady_timer timer(runtime.context());

    Endpoints endpoints;
    if (auto numeric = parse_numeric_address(addr)) {
        endpoints.push_back(*numeric);
    } else {
        auto target = split_host_port(addr);
        if (!target) co_return fail(std::move(target.error()));
        auto resolved = co_await resolve_on_worker(runtime, timer, std::move(*target), deadline);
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
        auto woken = co_await ConnectWait(socket, timer, endpoint, deadline);
        if (woken.how == Woken::Ready) co_return std::make_unique<PacketStream>(std::move(socket), std::move(timer));
        if (woken.how == Woken::DeadlinePassed) co_return fail(HdcError::Timeout{});
        last_failure = from_system_error(woken.error);
    }
    co_return fail(std::move(*last_failure));
}

}  // namespace quillet
