#include "native/listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "native/failure.hpp"

namespace fake_hdc {

Listener::Listener(int backlog, Waits waits) : flags_(SOCK_CLOEXEC | (waits == Waits::Never ? SOCK_NONBLOCK : 0)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | flags_, 0);
    if (fd_ < 0) throw Failure("socket", errno);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    const auto fail = [this](const char* call) {
        const int error = errno;
        ::close(fd_);
        throw Failure(call, error);
    };
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a)) fail("bind");
    if (::listen(fd_, backlog)) fail("listen");
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length)) fail("getsockname");
    port_ = ntohs(a.sin_port);
}

Listener::~Listener() { ::close(fd_); }

int Listener::accept() const {
    const int fd = ::accept4(fd_, nullptr, nullptr, flags_);
    // Out of descriptors or memory the listener stays readable and the client waits for a
    // record that never comes: that is the harness failing, not the client.
    if (fd < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM))
        throw Failure("accept", errno);
    return fd;
}

}  // namespace fake_hdc
