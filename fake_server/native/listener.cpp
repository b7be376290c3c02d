/*
 * Implements the loopback listener. The constructor creates the socket close-on-exec, and
 * non-blocking for Waits::Never. It binds the socket to port 0 on the loopback address, so the
 * kernel picks the port, and reads that port back with getsockname. accept() passes the same flags
 * to each accepted socket through accept4.
 */
#include "native/listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "native/failure.hpp"

namespace fake_hdc {

Listener::Listener(int backlog, Waits waits, Family family)
    : flags_(SOCK_CLOEXEC | (waits == Waits::Never ? SOCK_NONBLOCK : 0)), family_(family) {
    const bool v6 = family == Family::Ipv6;
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | flags_, 0);
    if (fd_ < 0) throw Failure("socket", errno);
    // Zeroed storage leaves the port at 0, which asks the kernel for a free one.
    sockaddr_storage a{};
    socklen_t length = v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (v6) {
        auto& a6 = reinterpret_cast<sockaddr_in6&>(a);
        a6.sin6_family = AF_INET6;
        a6.sin6_addr = in6addr_loopback;
    } else {
        auto& a4 = reinterpret_cast<sockaddr_in&>(a);
        a4.sin_family = AF_INET;
        a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    // Saves errno before close can change it, and closes the descriptor here, since a constructor
    // that throws never runs the destructor.
    const auto fail = [this](const char* call) {
        const int error = errno;
        ::close(fd_);
        throw Failure(call, error);
    };
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), length)) fail("bind");
    if (::listen(fd_, backlog)) fail("listen");
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length)) fail("getsockname");
    // The port comes back in network byte order and is converted to host order.
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(a).sin6_port : reinterpret_cast<sockaddr_in&>(a).sin_port);
}

Listener::~Listener() { ::close(fd_); }

std::string Listener::addr() const {
    return (family_ == Family::Ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port_);
}

int Listener::accept() const {
    const int fd = ::accept4(fd_, nullptr, nullptr, flags_);
    // Out of descriptors or memory the listener stays readable and the client waits for a
    // record that never comes: that is the harness failing, not the client.
    if (fd < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM))
        throw Failure("accept", errno);
    return fd;
}

}  // namespace fake_hdc
