#pragma once
// Shared scaffolding of the command tests: one peer connection per case, each running
// the handshake, waiting for the command, then the case's steps, then one trailing "after"
// reply that the operation under test must leave for the next read.

#include <string>
#include <vector>

#include "support/loop.hpp"
#include "support/peer.hpp"
#include "support/steps.hpp"

namespace quillet::test {

inline std::string scenario(const std::vector<std::vector<std::string>>& scripts) {
    std::string json = R"({"connections": [)";
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        json += i ? ", [" : "[";
        json += R"({"handshake": 44}, {"expect": 2})";
        for (const auto& step : scripts[i]) json += ", " + step;
        json += ", " + reply("after") + R"(, {"hold": true}])";
    }
    return json + "]}";
}

// The commands the client sent on one connection, once it has closed it.
inline std::vector<std::string> commands_sent(Peer& peer, std::size_t connection) {
    auto packets = split_packets(peer.wait_closed(connection).connections.at(connection).received);
    if (!packets.empty()) packets.erase(packets.begin());  // the handshake answer
    return packets;
}

// What the client reads next, bounded so that a wrong outcome cannot hang the test.
inline std::string next_reply(Loop& loop, AsyncHdcClient& client) {
    return text_or_error(loop.run(client.read_response(Clock::now() + milliseconds(2000))));
}

inline const std::string SILENCE = R"({"sleep": 0.4})";

}  // namespace quillet::test
