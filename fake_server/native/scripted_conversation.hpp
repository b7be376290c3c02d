#pragma once
// A scripted conversation: the server's side of one connection written out in advance,
// for the fault sweeps (every operation, every byte offset, closed, reset and stalled)
// and the socket fuzz target (the fuzzer's bytes in pieces).
//
// The server sends the steps in order, each in sends of its own, and after each step
// waits for the client packets the step names before it goes on. After `cut` bytes, and
// the client packets owed by the step that ends there, it ends its side as `end` says.

#include <chrono>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "native/conversation.hpp"
#include "native/server.hpp"

namespace fake_hdc {

struct ConnectionPlan {
    enum class End {
        Hold,   // stay open
        Close,  // the end of the stream (a FIN)
        Reset,  // a reset
        Stall,  // silence for `stall`, then the end of the stream
    };
    struct Step {
        std::string bytes;  // already framed
        int client_packets_after = 0;
    };
    std::vector<Step> steps;
    End end = End::Hold;
    std::size_t cut = std::numeric_limits<std::size_t>::max();
    std::chrono::milliseconds stall{10'000};
    std::size_t piece = 0;  // bytes a send at most (Connection::send_in_pieces); 0: whole steps
    // How long after the accept the server waits for the client's packets before it goes
    // on without them; none: as long as it takes.
    std::optional<std::chrono::milliseconds> patience = std::nullopt;
};

std::unique_ptr<Conversation> play(ConnectionPlan plan);
// Plan i for the i-th connection; those past the last are closed unplayed. The plans
// must outlive the server.
Server::Opener play_in_order(const std::vector<ConnectionPlan>& plans);

}  // namespace fake_hdc
