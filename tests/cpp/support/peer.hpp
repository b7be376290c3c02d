// Drives fake_server/hdc_peer.py, the fake HDC host server, from C++ tests.
//
// The peer runs as a child process; it is talked to over two pipes and
// never through a thread of the test process, so thread and descriptor
// counts taken by tests are unaffected once a Peer is destroyed.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::test {

struct PeerConnection {
    bool closed = false;       // the client closed (or reset) its side
    double closed_at = -1;     // seconds since accept; -1 when not closed
    bool script_done = false;  // every scenario step for it has run
    std::string received;      // raw bytes the client sent
};

struct PeerReport {
    std::vector<PeerConnection> connections;
};

class Peer {
public:
    // Spawns the peer, hands it the scenario and reads its port.
    explicit Peer(std::string scenario_json);
    // Asks the peer to quit and reaps it (killed after 5 s).
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    std::uint16_t port() const { return port_; }
    // "127.0.0.1:<port>", or "[::1]:<port>" for an ipv6 scenario.
    std::string addr() const;

    PeerReport report();
    // Returns once connection `index` exists and is closed (by the client,
    // or by the peer's own close/reset step), or after the timeout.
    PeerReport wait_closed(std::size_t index, double timeout_seconds = 5);
    PeerReport wait_accepted(std::size_t count, double timeout_seconds = 5);

private:
    void write_line(std::string_view line);
    std::string read_line(double timeout_seconds);
    PeerReport command(const std::string& line, double timeout_seconds);
    void stop() noexcept;

    pid_t pid_ = -1;
    int to_peer_ = -1;
    int from_peer_ = -1;
    bool ipv6_ = false;
    std::uint16_t port_ = 0;
    std::string buffer_;
};

// Frames a payload: 4-byte big-endian length, then the bytes.
std::string frame(std::string_view payload);
// Splits a byte stream into packet payloads; a trailing partial packet is dropped.
std::vector<std::string> split_packets(std::string_view stream);
// Decodes lower- or upper-case hex; throws std::runtime_error on bad input.
std::string unhex(std::string_view hex);

}  // namespace quillet::test
