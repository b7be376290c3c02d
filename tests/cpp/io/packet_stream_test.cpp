// Framing over a real loopback connection to the peer.

#include <quillet/io/packet_stream.hpp>

#include <quillet/protocol/packet/frame_header.hpp>

#include <gtest/gtest.h>

#include "support/loop.hpp"
#include "support/peer.hpp"
#include "support/steps.hpp"

namespace quillet {
namespace {

using test::frame;
using test::Loop;
using test::Peer;

// What the peer received once the client closed its stream.
std::string received_after_close(Peer& peer, std::unique_ptr<PacketStream> stream) {
    stream.reset();
    return peer.wait_closed(0).connections.at(0).received;
}

TEST(WritePacket, HeaderAndPayloadOnTheWire) {
    Peer peer(R"({"connections": [[]]})");
    Loop loop;
    auto stream = loop.stream(peer.addr());
    ASSERT_TRUE(loop.run(write_packet(*stream, "list targets")));
    ASSERT_TRUE(loop.run(write_packet(*stream, "")));
    EXPECT_EQ(received_after_close(peer, std::move(stream)), std::string("\x00\x00\x00\x0C"
                                                                         "list targets",
                                                                         16) +
                                                                 std::string(4, '\0'));
}

TEST(WritePacket, LargestPayloadPassesOneMoreIsRefusedUnwritten) {
    Peer peer(R"({"connections": [[]]})");
    Loop loop;
    auto stream = loop.stream(peer.addr());
    std::string largest(MAX_PACKET_SIZE, 'x');
    auto refused = loop.run(write_packet(*stream, largest + "y"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "Buffer error: Data size 523265 exceeds maximum packet size 523264");
    ASSERT_TRUE(loop.run(write_packet(*stream, largest)));
    EXPECT_EQ(received_after_close(peer, std::move(stream)), frame(largest));
}

TEST(WritePacket, APeerThatWentAwayGivesAnErrorNotASignal) {
    Peer peer(R"({"connections": [[{"reset": true}]]})");
    Loop loop;
    auto stream = loop.stream(peer.addr());
    peer.wait_closed(0);
    Status written;
    for (int i = 0; i < 100 && written; ++i) written = loop.run(write_packet(*stream, "shell ls"));
    ASSERT_FALSE(written);
    std::string text = written.error().to_string();
    EXPECT_TRUE(text.ends_with("(os error 32)") || text.ends_with("(os error 104)")) << text;
}

std::string read_result(Loop& loop, PacketStream& stream) {
    TextBuffer dst;
    auto n = loop.run(read_packet_frame(stream, dst));
    if (!n) return "error: " + n.error().to_string();
    return dst.str();
}

TEST(ReadPacketFrame, LengthLimitsAndEarlyEnds) {
    std::string largest(MAX_PACKET_SIZE, 'p');
    struct Case {
        const char* name;
        std::string scenario;
        std::vector<std::string> reads;
    } cases[] = {
        {"largest", R"([{"bulk": {"total": 523264, "chunk": 523264, "byte": 112}}])", {largest}},
        {"largest twice in one send, then one byte",
         R"([{"raw_hex": ")" + test::hex(frame(largest) + frame(largest) + frame("z")) + R"("}])",
         {largest, largest, "z"}},
        {"one over",
         R"([{"raw_hex": "0007fc01"}])",
         {"error: Protocol error: Packet size 523265 exceeds maximum 523264"}},
        {"all ones",
         R"([{"raw_hex": "ffffffff"}])",
         {"error: Protocol error: Packet size 4294967295 exceeds maximum 523264"}},
        {"zero then good",
         R"([{"send_hex": ""}, {"send": "ok"}])",
         {"error: Protocol error: Received zero-length packet", "ok"}},
        {"eof in header", R"([{"raw_hex": "0000"}, {"close": true}])", {"error: I/O error: early eof"}},
        {"eof in payload", R"([{"raw_hex": "00000005616263"}, {"close": true}])", {"error: I/O error: early eof"}},
        {"eof between packets", R"([{"send": "one"}, {"close": true}])", {"one", "error: I/O error: early eof"}},
    };
    for (const auto& c : cases) {
        Peer peer(R"({"connections": [)" + c.scenario + "]}");
        Loop loop;
        auto stream = loop.stream(peer.addr());
        for (const auto& expected : c.reads) EXPECT_EQ(read_result(loop, *stream), expected) << c.name;
    }
}

TEST(ReadPacketFrame, AfterAResetLaterReadsEndAtOnce) {
    Peer peer(R"({"connections": [[{"reset": true}]]})");
    Loop loop;
    auto stream = loop.stream(peer.addr());
    peer.wait_closed(0);
    EXPECT_EQ(read_result(loop, *stream), "error: I/O error: Connection reset by peer (os error 104)");
    // Bounded so that a read that waits for ever fails the test instead of hanging it.
    TextBuffer dst;
    auto later = loop.run(read_packet_frame(*stream, dst, PayloadForm::Raw, Clock::now() + milliseconds(2000)));
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().to_string(), "I/O error: early eof");
}

}  // namespace
}  // namespace quillet
