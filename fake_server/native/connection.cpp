/*
 * Implements the fake server's connection. receive appends what one recv brings to from_client_,
 * and flush sends the queued views front first, trimming each by what went out. Once nothing is
 * queued, end_if_sent carries out the requested ending a single time. close drops the queue along
 * with the descriptor, so a queue() after it does nothing.
 */
#include "native/connection.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace fake_hdc {

void Connection::no_delay() {
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

Connection::~Connection() { close(); }

void Connection::queue(std::string_view bytes) {
    if (!bytes.empty() && open()) queue_.push_back(bytes);
}

void Connection::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    queue_.clear();
}

bool Connection::receive() {
    char buffer[4096];  // clients send short packets
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) {
        from_client_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    // EAGAIN and EINTR leave the connection open; a 0 (the client's end) or any other error closes
    // it.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    closed_by_client_ = true;  // it closed or reset its side
    close();
    return false;
}

bool Connection::flush() {
    bool emptied = false;
    while (open() && !queue_.empty()) {
        std::string_view& front = queue_.front();
        // In pieces, a send takes at most piece_ bytes: with piece_ 100 and a 250-byte front,
        // three turns send 100, 100 and 50.
        const std::size_t n = piece_ ? std::min(piece_, front.size()) : front.size();
        const ssize_t sent = ::send(fd_, front.data(), n, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno == EAGAIN) return false;  // on when the socket takes more
        // A send of 0 bytes or one with any other error drops everything still queued.
        if (sent <= 0) {
            queue_.clear();  // the client is gone; its end shows up as readable
        } else {
            front.remove_prefix(static_cast<std::size_t>(sent));
            if (front.empty()) queue_.pop_front();
        }
        emptied = queue_.empty();
        // In pieces, only one send happens per turn of the server.
        if (piece_) break;
    }
    end_if_sent();
    return emptied;
}

void Connection::end_if_sent() {
    if (!open() || sending()) return;
    if (ending_ == Ending::HalfClose) {
        ::shutdown(fd_, SHUT_WR);
    } else if (ending_ == Ending::Reset) {
        // Lingering on with a time of 0 makes the close send a reset instead of a FIN.
        linger l{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close();
    }
    // Done stops a later flush from shutting down or resetting again.
    if (ending_ != Ending::None) ending_ = Ending::Done;
}

}  // namespace fake_hdc
