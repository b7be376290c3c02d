#pragma once
// Plain blocking loopback sockets for the benchmark clients: one owner per descriptor,
// a connect to 127.0.0.1, and a write that sends everything or fails.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace bench {

class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept {
        Socket(std::move(other)).swap(*this);
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();

    int fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void swap(Socket& other) noexcept { std::swap(fd_, other.fd_); }

private:
    int fd_ = -1;
};

// A connected socket whose receives give up after `receive_timeout_s` seconds (so that no
// benchmark waits forever on a silent peer), or an empty one.
Socket connect_loopback(std::uint16_t port, int receive_timeout_s);

bool write_all(int fd, std::string_view bytes);

}  // namespace bench
