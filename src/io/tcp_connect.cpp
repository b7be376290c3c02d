#include "io/tcp_connect.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>

#include "io/address.hpp"
#include "io/deadlines.hpp"
#include "io/host_lookup.hpp"
#include "io/readiness.hpp"

namespace quillet {

namespace {

// A socket that a child process does not inherit, like Python's own: otherwise the
// server would see the close only when every child that forked meanwhile has exited.
// Close-on-exec is a descriptor flag; no socket option is set. It does not block while it
// connects, so that poll can wait for the connect until the deadline.
Result<Descriptor> open_socket(const Endpoint& endpoint) {
    Descriptor socket(::socket(endpoint.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP));
    if (!socket) return fail(HdcError::os(errno));
    return socket;
}

// Connects `socket`: a connect in progress is waited for until the socket is writable; an
// error that poll reports with it is read from the socket. Nothing on a deadline passed.
Task<std::optional<Status>> connect_socket(EventLoop& loop, const Descriptor& socket, const Endpoint& endpoint,
                                           Clock::time_point deadline) {
    if (::connect(socket.get(), endpoint.data(), endpoint.size) == 0) co_return Status{};
    // Interrupted, the connect goes on in the background all the same.
    if (errno != EINPROGRESS && errno != EINTR) co_return fail(HdcError::os(errno));
    const Woken woken = co_await Readiness(loop, socket.get(), POLLOUT, deadline);
    if (woken.deadline_passed()) co_return std::nullopt;
    if (woken.events & (POLLERR | POLLHUP)) {
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        if (error) co_return fail(HdcError::os(error));
    }
    co_return Status{};
}

}  // namespace

Task<Result<std::unique_ptr<PacketStream>>> tcp_connect(EventLoop& loop, std::string_view addr) {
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
        auto found = co_await look_up(loop, std::move(*target), deadline);
        if (!found) co_return fail(HdcError::Timeout{});
        if (!*found) co_return fail(std::move(found->error()));
        endpoints = std::move(**found);
    }
    if (endpoints.empty()) co_return fail(HdcError::io("could not resolve to any address"));

    std::optional<HdcError> last_failure;
    for (const auto& endpoint : endpoints) {
        auto socket = open_socket(endpoint);
        if (!socket) {
            last_failure = std::move(socket.error());
            continue;
        }
        auto connected = co_await connect_socket(loop, *socket, endpoint, deadline);
        if (!connected) co_return fail(HdcError::Timeout{});
        // Connected, it blocks: a read without a deadline then waits in the receive itself.
        if (*connected && ::fcntl(socket->get(), F_SETFL, 0) != 0) connected = fail(HdcError::os(errno));
        if (*connected) co_return std::make_unique<PacketStream>(loop, std::move(*socket));
        last_failure = std::move(connected->error());
    }
    co_return fail(std::move(*last_failure));
}

}  // namespace quillet
