// The benchmarks' HDC host server: the native fake server's connections
// (fake_server/native) with a conversation that answers requests. It sends a 44-byte
// handshake record as it accepts a connection, takes the client's answer, then answers
// each request in turn until the client closes:
//   "list targets"             one fixed reply naming two devices
//   "shell bulk TOTAL PACKET"  TOTAL bytes of ASCII text in packets of PACKET payload
//                              bytes (the last one shorter), then an empty reply
//   anything else              an empty reply
// Run it under taskset to pin it to one CPU.
// Usage: bench_server SECONDS. Prints its port, then serves until SECONDS have passed
// (SIGALRM ends it) or MAX_CONNECTIONS were accepted.
//
// Each connection is served by a thread of its own with blocking I/O, not by the native
// server's poll loop: a request then costs the server a receive and a send, where a loop
// that waits on many sockets adds a poll before each receive. On one CPU that system
// call is part of every client's round trip (about 2 µs, a tenth of the plain client's).
// The record goes out from the accepting thread, so that a connect cycle measures the
// client rather than how fast the machine starts a thread.

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "native/conversation.hpp"
#include "native/failure.hpp"
#include "native/listener.hpp"
#include "native/wire.hpp"
#include "packet_reader.hpp"

namespace {

using bench::MAX_PAYLOAD;
using bench::READ_AHEAD;
using fake_hdc::Connection;
using fake_hdc::packet_of;

constexpr std::size_t MAX_CONNECTIONS = 2'000'000;
constexpr std::uint64_t MAX_BULK = 1ull << 30;
constexpr int IDLE_TIMEOUT_S = 60;  // a connection silent this long is dropped
const std::string RECORD = packet_of(fake_hdc::server_record());
const std::string DEVICES = packet_of("QZX0917K55000281\r\nQZX0917K55000282\r\n");
const std::string EMPTY_REPLY = packet_of(fake_hdc::EMPTY_REPLY);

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

// A long output goes out in blocks of about READ_AHEAD bytes holding whole packets, built
// once per packet size and queued again and again, so that the server spends a few system
// calls per block and stays faster than any client.
class Bulk {
public:
    void start(std::uint64_t total, std::size_t size) {
        if (size != size_) build(size);
        whole_ = total / size;
        rest_ = total % size;
        active_ = true;
    }
    // Queues the next part of the output; false once all of it, the empty reply too, is out.
    bool next(Connection& c) {
        if (!active_) return false;
        if (whole_ >= per_block_) {
            c.queue(block_);
            whole_ -= per_block_;
        } else if (whole_) {
            c.queue(std::string_view(block_).substr(0, whole_ * (size_ + 4)));
            whole_ = 0;
        } else if (rest_) {
            last_ = packet_of(text(rest_));
            rest_ = 0;
            c.queue(last_);
        } else {
            c.queue(EMPTY_REPLY);
            active_ = false;
        }
        return true;
    }

private:
    void build(std::size_t size) {
        size_ = size;
        per_block_ = std::max<std::size_t>(1, READ_AHEAD / (size + 4));
        const std::string packet = packet_of(text(size));
        block_.clear();
        for (std::size_t i = 0; i < per_block_; ++i) block_ += packet;
    }

    std::size_t size_ = 0;
    std::size_t per_block_ = 0;
    std::string block_;
    std::string last_;  // the short last packet
    std::uint64_t whole_ = 0;
    std::size_t rest_ = 0;
    bool active_ = false;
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

// One client: the record as it is accepted, then one request at a time, each answered
// whole before the next is read.
class Answering final : public fake_hdc::Conversation {
public:
    void start(Connection& c) override { c.queue(RECORD); }
    void heard(Connection& c) override {
        if (!c.sending()) answer(c);
    }
    void drained(Connection& c) override {
        if (!bulk_.next(c)) answer(c);
    }

private:
    void answer(Connection& c) {
        while (c.open() && !c.sending()) {
            const auto length = fake_hdc::payload_length(c.from_client());
            if (!length) return;
            if (*length == 0 || *length > MAX_PAYLOAD) return c.close();
            if (c.from_client().size() - 4 < *length) return;
            const std::string_view request = std::string_view(c.from_client()).substr(4, *length);
            std::uint64_t total;
            std::size_t size;
            if (!answered_)
                answered_ = true;  // the handshake answer to the record
            else if (request == "list targets")
                c.queue(DEVICES);
            else if (parse_bulk(request, total, size))
                bulk_.start(total, size), bulk_.next(c);
            else
                c.queue(EMPTY_REPLY);
            c.consume(4 + *length);
        }
    }

    bool answered_ = false;
    Bulk bulk_;
};

// The rest of a connection, on its own thread: receives wait, sends go out whole.
void serve(std::unique_ptr<Connection> c, std::unique_ptr<Answering> conversation) {
    c->no_delay();
    timeval idle{IDLE_TIMEOUT_S, 0};
    ::setsockopt(c->fd(), SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
    while (c->receive()) {
        conversation->heard(*c);
        fake_hdc::send_queued(*c, *conversation);
    }
}

}  // namespace

int main(int argc, char** argv) {
    unsigned seconds = 0;
    if (argc != 2 || std::from_chars(argv[1], argv[1] + std::char_traits<char>::length(argv[1]), seconds).ec !=
                         std::errc() || seconds == 0) {
        std::fprintf(stderr, "usage: bench_server SECONDS\n");
        return 2;
    }
    ::alarm(seconds);
    try {
        const fake_hdc::Listener listener(1024, fake_hdc::Listener::Waits::Always);
        std::printf("%u\n", listener.port());
        std::fflush(stdout);
        for (std::size_t accepted = 0; accepted < MAX_CONNECTIONS; ++accepted) {
            const int fd = listener.accept();
            if (fd < 0) continue;
            auto connection = std::make_unique<Connection>(fd);
            auto conversation = std::make_unique<Answering>();
            conversation->start(*connection);
            fake_hdc::send_queued(*connection, *conversation);
            try {
                std::thread(serve, std::move(connection), std::move(conversation)).detach();
            } catch (const std::system_error&) {
                // Out of threads: this connection is closed unserved, and the client reports it.
            }
        }
    } catch (const fake_hdc::Failure& failure) {
        std::fprintf(stderr, "bench_server: %s\n", failure.what());
        return 1;
    }
}
