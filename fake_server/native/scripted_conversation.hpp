#pragma once
// A scripted conversation: the server's side of one connection written out in advance,
// for the C++ tests (tests/cpp/support/scripted_server.hpp), among them the fault sweeps
// (every operation, every byte offset, closed, reset and stalled), and for the socket
// fuzz target (the fuzzer's bytes in pieces).
//
// The server takes the plan's steps in order: it sends a Send's bytes (in sends of their
// own), waits at an Expect until the client has sent that many packets in all (for at
// most `patience`), and lets a Pause pass; after the last step, or once `cut` bytes of
// the Sends are out and the Expects right after them are met, it ends its side as `end`
// says. The plans are types, so that a mistyped step fails to compile.

#include <chrono>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/conversation.hpp"
#include "native/server.hpp"
#include "native/wire.hpp"

namespace fake_hdc {

// One step of a plan, made by the functions below: a Send of bytes as they are, an Expect
// (until the client has sent that many packets on the connection, its handshake answer
// the first), or a Pause.
struct Step {
    enum class Kind { Send, Expect, Pause };
    Kind kind;
    std::string bytes = {};
    std::size_t packets = 0;
    std::chrono::milliseconds length{0};
};

inline Step raw(std::string bytes) { return {Step::Kind::Send, std::move(bytes)}; }
inline Step packet(std::string_view payload) { return raw(packet_of(payload)); }
// The handshake record (wire.hpp's server_record) as its packet.
inline Step record(std::size_t length = HANDSHAKE_MIN_SIZE, std::string_view banner = {}) {
    return packet(server_record(length, banner));
}
// `total` bytes of `byte` in packets of `size` bytes (the last one shorter), in one Send.
Step packets_of(std::size_t total, std::size_t size, char byte);
inline Step expect(std::size_t packets) { return {Step::Kind::Expect, {}, packets}; }
inline Step pause_for(std::chrono::milliseconds length) { return {Step::Kind::Pause, {}, 0, length}; }

struct ConnectionPlan {
    enum class End {
        Hold,   // stay open
        Close,  // the end of the stream (a FIN)
        Reset,  // a reset
        Stall,  // silence for `stall`, then the end of the stream
    };
    std::vector<Step> steps = {};
    End end = End::Hold;
    std::size_t cut = std::numeric_limits<std::size_t>::max();
    std::chrono::milliseconds stall{10'000};
    std::size_t piece = 0;  // bytes a send at most (Connection::send_in_pieces); 0: whole sends
    // How long the server waits at an Expect before it goes on without the client's
    // packets: a client that sends less then shows as a mismatch instead of a hang.
    std::chrono::milliseconds patience{30'000};
};

// The plans of one run of the server: plan i for the i-th connection, `later` for every
// one past them; without it those are closed at once (a FIN), and reported all the same.
struct ServerPlan {
    std::vector<ConnectionPlan> connections = {};
    std::optional<ConnectionPlan> later = std::nullopt;
};

// The plan must outlive the conversation.
std::unique_ptr<Conversation> play(const ConnectionPlan& plan);
// The plan must outlive the server.
Server::Opener play(const ServerPlan& plan);

}  // namespace fake_hdc
