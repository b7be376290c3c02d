/*
 * Closes each owned descriptor on destruction, connects to loopback with the receive timeout set
 * first, and repeats send until every byte is out or one call fails.
 */
#include "blocking_io.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace bench {

Socket::~Socket() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

}  // namespace

Socket connect_loopback(std::uint16_t port, int receive_timeout_s) {
    Socket s(::socket(AF_INET, SOCK_STREAM, 0));
    if (!s) return s;
    timeval timeout{receive_timeout_s, 0};
    ::setsockopt(s.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in a = loopback(port);
    // Returning a new empty Socket lets s close the unconnected descriptor as it is destroyed.
    if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return Socket();
    return s;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of a SIGPIPE.
        ssize_t w = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (w <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(w));
    }
    return true;
}

}  // namespace bench
