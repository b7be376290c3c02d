// A minimal, fast HDC host server for benchmarks: answers the handshake, then answers every
// packet with one fixed reply ("list targets"), or with a long shell output ("shell ...":
// QUILLET_BENCH_SHELL_BYTES bytes in full packets, then an empty reply). One thread per
// connection, blocking I/O. Prints its port on stdout.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "blocking_io.hpp"

namespace {

std::string frame(const std::string& payload) {
    std::uint32_t n = htonl(static_cast<std::uint32_t>(payload.size()));
    return std::string(reinterpret_cast<char*>(&n), 4) + payload;
}

void serve(int fd, std::size_t shell_bytes) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string record = "OHOS HDC" + std::string(36, '\x01');
    const std::string handshake = frame(record);
    const std::string devices = frame("QZX0917K55000281\r\nQZX0917K55000282\r\n");
    const std::string chunk = frame(std::string(523264, 'a'));
    const std::string empty = frame(std::string("\0\0", 2));
    write_all(fd, handshake.data(), handshake.size());
    std::string payload;
    for (;;) {
        char header[4];
        if (!read_exact(fd, header, 4)) break;
        std::uint32_t n;
        std::memcpy(&n, header, 4);
        payload.resize(ntohl(n));
        if (!read_exact(fd, payload.data(), payload.size())) break;
        if (payload.size() == 44) continue;  // the handshake answer
        if (payload.rfind("shell ", 0) == 0) {
            for (std::size_t sent = 0; sent < shell_bytes; sent += 523264) write_all(fd, chunk.data(), chunk.size());
            write_all(fd, empty.data(), empty.size());
        } else {
            write_all(fd, devices.data(), devices.size());
        }
    }
    ::close(fd);
}

}  // namespace

int main() {
    const char* env = std::getenv("QUILLET_BENCH_SHELL_BYTES");
    std::size_t shell_bytes = env ? std::strtoull(env, nullptr, 10) : 64u << 20;
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 1024);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    std::printf("%u\n", ntohs(a.sin_port));
    std::fflush(stdout);
    for (;;) {
        int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) continue;
        std::thread(serve, fd, shell_bytes).detach();
    }
}
