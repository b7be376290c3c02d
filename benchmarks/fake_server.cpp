// A fake HDC host server for the benchmarks. It sends a 44-byte handshake record as it
// accepts a connection, takes the client's answer, then serves requests until the
// client closes:
//   "list targets"             one fixed reply naming two devices
//   "shell bulk TOTAL PACKET"  TOTAL bytes of ASCII text in packets of PACKET payload
//                              bytes (the last one shorter), then an empty reply
//   anything else              an empty reply
// One thread per connection, blocking I/O; run it under taskset to pin it to one CPU.
// Usage: fake_server SECONDS. Prints its port, then serves until SECONDS have passed
// (SIGALRM ends it) or MAX_CONNECTIONS were accepted.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "blocking_io.hpp"
#include "packet_reader.hpp"

namespace {

using namespace bench;

constexpr long MAX_CONNECTIONS = 2'000'000;
constexpr std::uint64_t MAX_BULK = 1ull << 30;
constexpr int IDLE_TIMEOUT_S = 60;  // a connection silent this long is dropped
constexpr std::string_view DEVICES = "QZX0917K55000281\r\nQZX0917K55000282\r\n";
constexpr std::string_view EMPTY_REPLY("\0\0", 2);  // reply code 0 and no text

// Lines of ASCII text; no packet ends in a line feed, as the shell follows such a reply
// with a short extra read that is not the path measured here.
std::string text(std::size_t size) {
    constexpr std::string_view line = "The quick brown fox jumps over the lazy dog. 0123456789 ABCDEFG\n";
    std::string out;
    out.reserve(size);
    while (out.size() < size) out.append(line.substr(0, size - out.size()));
    if (!out.empty() && out.back() == '\n') out.back() = '.';
    return out;
}

std::string packet(std::string_view payload) {
    std::string out;
    append_packet(out, {payload});
    return out;
}

// Long outputs go out in blocks of about READ_AHEAD bytes holding whole packets, so that
// the server spends one system call per block and stays faster than any client.
class BulkSender {
public:
    bool send(int fd, std::uint64_t total, std::size_t size) {
        if (size != size_) build(size);
        std::uint64_t whole = total / size;
        for (; whole >= per_block_; whole -= per_block_)
            if (!write_all(fd, block_)) return false;
        if (whole && !write_all(fd, std::string_view(block_).substr(0, whole * (size + 4)))) return false;
        if (std::size_t rest = total % size; rest && !write_all(fd, packet(text(rest)))) return false;
        return write_all(fd, packet(EMPTY_REPLY));
    }

private:
    void build(std::size_t size) {
        size_ = size;
        per_block_ = std::max<std::size_t>(1, READ_AHEAD / (size + 4));
        const std::string payload = text(size);
        block_.clear();
        for (std::size_t i = 0; i < per_block_; ++i) append_packet(block_, {payload});
    }

    std::size_t size_ = 0;
    std::size_t per_block_ = 0;
    std::string block_;
};

// "bulk TOTAL PACKET" after "shell ": the sizes, or false when they are missing or out of range.
bool parse_bulk(std::string_view request, std::uint64_t& total, std::size_t& size) {
    constexpr std::string_view prefix = "shell bulk ";
    if (!request.starts_with(prefix)) return false;
    const char* p = request.data() + prefix.size();
    const char* end = request.data() + request.size();
    auto first = std::from_chars(p, end, total);
    if (first.ec != std::errc() || first.ptr == end || *first.ptr != ' ') return false;
    auto second = std::from_chars(first.ptr + 1, end, size);
    return second.ec == std::errc() && second.ptr == end && total <= MAX_BULK && size >= 1 &&
           size <= MAX_PAYLOAD;
}

void serve(Socket socket) {
    const int fd = socket.fd();
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval idle{IDLE_TIMEOUT_S, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
    PacketReader reader(fd);
    if (!reader.next()) return;  // the handshake answer to the record main() sent
    const std::string devices = packet(DEVICES);
    const std::string empty = packet(EMPTY_REPLY);
    BulkSender bulk;
    while (auto request = reader.next()) {
        std::uint64_t total;
        std::size_t size;
        bool sent = *request == "list targets"          ? write_all(fd, devices)
                    : parse_bulk(*request, total, size) ? bulk.send(fd, total, size)
                                                        : write_all(fd, empty);
        if (!sent) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    unsigned seconds = 0;
    if (argc != 2 || std::from_chars(argv[1], argv[1] + std::char_traits<char>::length(argv[1]), seconds).ec !=
                         std::errc() || seconds == 0) {
        std::fprintf(stderr, "usage: fake_server SECONDS\n");
        return 2;
    }
    ::alarm(seconds);
    std::uint16_t port = 0;
    Socket listener = listen_loopback(port);
    if (!listener) {
        std::perror("fake_server: listen");
        return 1;
    }
    const std::string record = packet("OHOS HDC" + std::string(36, '\x01'));
    std::printf("%u\n", port);
    std::fflush(stdout);
    for (long accepted = 0; accepted < MAX_CONNECTIONS; ++accepted) {
        Socket connection(::accept(listener.fd(), nullptr, nullptr));
        // The record goes out before the connection's thread starts, so that a connect
        // cycle measures the client rather than how fast this machine starts threads.
        if (!connection || !write_all(connection.fd(), record)) continue;
        try {
            std::thread(serve, std::move(connection)).detach();
        } catch (const std::system_error&) {
            // Out of threads: this connection is closed unserved, and the client reports it.
        }
    }
}
