// fport, rport and fport rm, end to end against the peer.

#include <gtest/gtest.h>

#include <quillet/client/async_hdc_client.hpp>
#include "support/loop.hpp"
#include "support/peer.hpp"
#include "support/command_cases.hpp"
#include "support/steps.hpp"

namespace quillet {
namespace {

using namespace test;
using Packets = std::vector<std::string>;

const std::string HANDSHAKE = R"({"handshake": 44})";
const std::string BAD_BANNER = R"({"handshake": 44, "banner_hex": "4f484f5320484458"})";
const std::string HOLD = R"({"hold": true})";

// Joins steps into a JSON array; for example, {"a", "b"} gives "[a, b]".
std::string script(const std::vector<std::string>& steps) {
    std::string json = "[";
    for (std::size_t i = 0; i < steps.size(); ++i) json += (i ? ", " : "") + steps[i];
    return json + "]";
}

// Wraps the scripts into the peer's connections object, one script per connection in order of
// acceptance.
std::string scenario(const std::vector<std::string>& scripts) {
    std::string json = R"({"connections": [)";
    for (std::size_t i = 0; i < scripts.size(); ++i) json += (i ? ", " : "") + scripts[i];
    return json + "]}";
}

// The first packet is the client's handshake answer, and commands follow it.
Packets packets_of(const PeerConnection& connection) { return split_packets(connection.received); }

// The answer to the peer's 44-byte record when no key is given: key area all zero.
std::string keyless_answer() { return peer_record(44).replace(12, 32, std::string(32, '\0')); }

// A text that fails to parse records a test failure and falls back to Tcp{0}, so the test keeps
// running.
ForwardNode node(std::string_view text) {
    auto parsed = ForwardNode::parse(text);
    if (!parsed) ADD_FAILURE() << text << ": " << parsed.error().to_string();
    return parsed ? *parsed : ForwardNode(ForwardNode::Tcp{0});
}

// End points go out in normalised form ("tcp:+0080" becomes "tcp:80"). fport and rport each read
// one reply, strip its code, and return it without checking for markers.
TEST(Fport, NormalisedEndPointsOnTheWireAndOneReplyReturnedAsIs) {
    enum class Op { Fport, Rport };
    const struct {
        Op op;
        const char* first;
        const char* second;
        const char* wire;
        std::string payload;
        const char* result;
    } cases[] = {
        {Op::Fport, "tcp:+0080", "tcp:8080", "fport tcp:80 tcp:8080", "Forwardport result:OK", "Forwardport result:OK"},
        {Op::Rport, "tcp:9090", "tcp:9091", "rport tcp:9090 tcp:9091", "\xE9\x03" "[Fail]TCP Port listen failed at 9091",
         "[Fail]TCP Port listen failed at 9091"},
        {Op::Fport, "tcp:1234", "localabstract:sock", "fport tcp:1234 localabstract:sock", std::string("\0\0", 2), ""},
        {Op::Rport, "tcp:1", "jdwp:42", "rport tcp:1 jdwp:42", "Forwardport result:Fail", "Forwardport result:Fail"},
    };
    // Every reply is followed by a second packet, which the next read must get.
    std::vector<std::string> steps{HANDSHAKE};
    // Per case: wait for the command, send the reply, then send a "second i" packet that must stay
    // unread.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        steps.push_back(expect(static_cast<int>(i) + 2));
        steps.push_back(reply(cases[i].payload));
        steps.push_back(reply("second " + std::to_string(i)));
    }
    steps.push_back(HOLD);
    Peer peer(scenario({script(steps)}));
    Loop loop;
    {
        auto client = loop.client(peer.addr());
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const auto& c = cases[i];
            auto result = c.op == Op::Fport ? loop.run(client.fport(node(c.first), node(c.second)))
                                            : loop.run(client.rport(node(c.first), node(c.second)));
            EXPECT_EQ(text_or_error(result), c.result) << c.wire;
            EXPECT_EQ(next_reply(loop, client), "second " + std::to_string(i)) << c.wire;
        }
    }
    auto packets = packets_of(peer.wait_closed(0).connections.at(0));
    // One extra packet because packet 0 is the handshake answer.
    ASSERT_EQ(packets.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(packets[i + 1], cases[i].wire);
}

// Each fport_remove opens its own connection, answers the peer's record with the zeroed key, sends
// "fport rm <task>", and reads one reply. Only a reply that starts exactly with "[Fail]" after its
// code becomes a protocol error; lowercase "[fail]", a leading space or a cut-off "[Fai" pass
// through as text.
TEST(FportRemove, OwnKeylessConnectionPerCallAndFailPrefixAsError) {
    const struct {
        const char* task;
        std::string step;
        const char* result;
    } cases[] = {
        {"tcp:80 tcp:8080", reply("Remove forward ruler success, ruler:tcp:80 tcp:8080"),
         "Remove forward ruler success, ruler:tcp:80 tcp:8080"},
        {"", reply("ok"), "ok"},
        {"x", reply("[Fail]"), "error: Protocol error: [Fail]"},
        {"x", reply("[Fail]Remove forward ruler failed"), "error: Protocol error: [Fail]Remove forward ruler failed"},
        {"x", reply("\xE9\x03" "[Fail]coded"), "error: Protocol error: [Fail]coded"},
        {"x", reply("[fail]x"), "[fail]x"},
        {"x", reply(" [Fail]"), " [Fail]"},
        {"x", reply("[Fai"), "[Fai"},
        {"x", reply(std::string("\0\0", 2)), ""},
        {"x", CLOSE, "error: I/O error: early eof"},
    };
    // Connection 0 is the client's first, 1 the one connect_device opens with a key, then
    // one temporary connection per case.
    std::vector<std::string> scripts{script({HANDSHAKE}), script({HANDSHAKE, HOLD})};
    // Connection i + 2 serves case i. Its "unread" packet is never read, since fport_remove reads
    // one reply.
    for (const auto& c : cases) scripts.push_back(script({HANDSHAKE, expect(2), c.step, reply("unread"), HOLD}));
    Peer peer(scenario(scripts));
    Loop loop;
    {
        auto client = loop.client(peer.addr());
        ASSERT_TRUE(loop.run(client.connect_device("dev-key")));
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const auto& c = cases[i];
            EXPECT_EQ(text_or_error(loop.run(client.fport_remove(c.task))), c.result) << i;
            // Waits until the temporary connection is closed before checking what it received.
            auto temporary = peer.wait_closed(i + 2).connections.at(i + 2);
            EXPECT_EQ(packets_of(temporary), (Packets{keyless_answer(), std::string("fport rm ") + c.task})) << i;
            // In the CLOSE case the peer closed first, so the closed flag proves nothing about the
            // client.
            if (c.step != CLOSE) {
                EXPECT_TRUE(temporary.closed) << i << ": the temporary socket is closed on return";
            }
        }
        auto own = peer.report().connections.at(1);
        EXPECT_FALSE(own.closed);
        // The client's own connection got only its handshake answer, so fport_remove did not use
        // it.
        EXPECT_EQ(packets_of(own).size(), 1u) << "nothing but its handshake answer on the client's own connection";
        EXPECT_TRUE(client.ready());
    }
}

// fport_remove opens its own keyless connection, so it works where fport and rport refuse, and it
// does not make the client ready.
TEST(PortMapping, AfterAFailedConnectDeviceFportAndRportRefuseFportRemoveWorks) {
    Peer peer(scenario({script({HANDSHAKE}), script({BAD_BANNER}),
                        script({HANDSHAKE, expect(2), reply("removed"), HOLD})}));
    Loop loop;
    {
        auto client = loop.client(peer.addr());
        ASSERT_FALSE(loop.run(client.connect_device("dev")));
        EXPECT_EQ(text_or_error(loop.run(client.fport(node("tcp:1"), node("tcp:2")))),
                  "error: Not connected to HDC server");
        EXPECT_EQ(text_or_error(loop.run(client.rport(node("tcp:1"), node("tcp:2")))),
                  "error: Not connected to HDC server");
        EXPECT_EQ(text_or_error(loop.run(client.fport_remove("tcp:1 tcp:2"))), "removed");
        EXPECT_FALSE(client.ready());
    }
    auto report = peer.wait_closed(1);
    EXPECT_EQ(report.connections.at(1).received, "") << "nothing written on the unready stream";
    // Connection 2 is the temporary one fport_remove opened.
    EXPECT_EQ(packets_of(report.connections.at(2)), (Packets{keyless_answer(), "fport rm tcp:1 tcp:2"}));
}

}  // namespace
}  // namespace quillet
