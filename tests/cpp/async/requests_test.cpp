// send_command, read_packet and read_response against the peer.

#include <gtest/gtest.h>

#include <quillet/async_hdc_client.hpp>
#include "support/loop.hpp"
#include "support/peer.hpp"
#include "support/steps.hpp"

namespace quillet {
namespace {

using test::Loop;
using test::Peer;
using test::text_or_error;

// The reply-code and UTF-8 rules are tested on payloads alone (protocol/packet/reader).
TEST(ReadResponse, ReplyTextOfEachPacketOverTheSocket) {
    Peer peer(R"({"connections": [[{"handshake": 44}, {"send_hex": "e9034f4b"}, {"send_hex": "0000"},
        {"send_hex": "e8034f4b"}, {"send": "after a bad reply"}]]})");
    Loop loop;
    auto client = loop.client(peer.addr());
    EXPECT_EQ(text_or_error(loop.run(client.read_response())), "OK");
    EXPECT_EQ(text_or_error(loop.run(client.read_response())), "");
    EXPECT_EQ(text_or_error(loop.run(client.read_response())),
              "error: UTF-8 error: invalid utf-8 sequence of 1 bytes from index 0");
    EXPECT_EQ(text_or_error(loop.run(client.read_response())), "after a bad reply");
}

TEST(ReadPacket, RawPayloadKeepsItsCode) {
    Peer peer(R"({"connections": [[{"handshake": 44}, {"send_hex": "e903ff"}]]})");
    Loop loop;
    auto client = loop.client(peer.addr());
    EXPECT_EQ(text_or_error(loop.run(client.read_packet())), "\xE9\x03\xFF");
}

TEST(SendCommand, OnePacketPerCommandAndNothingWhenNotReady) {
    Peer peer(R"({"connections": [[{"handshake": 44}]]})");
    Loop loop;
    {
        auto client = loop.client(peer.addr());
        ASSERT_TRUE(loop.run(client.send_command("list targets")));
        ASSERT_TRUE(loop.run(client.send_command("")));
        auto too_long = loop.run(client.send_command(std::string(523265, 'x')));
        EXPECT_EQ(too_long.error().to_string(), "Buffer error: Data size 523265 exceeds maximum packet size 523264");
    }
    auto packets = test::split_packets(peer.wait_closed(0).connections.at(0).received);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[1], "list targets");
    EXPECT_EQ(packets[2], "");
}

TEST(DeadlineRead, APacketSplitAcrossADeadlineIsReadWholeNext) {
    // The first reply stalls after its header and part of its payload; the deadline
    // passes in between, and the next read must still see that reply whole and the one
    // after it intact.
    Peer peer(R"({"connections": [[{"handshake": 44}, {"expect": 1},
        {"raw_hex": "0000000b68656c"}, {"sleep": 0.4}, {"raw_hex": "6c6f20776f726c64"},
        {"send": "next"}]]})");
    Loop loop;
    auto client = loop.client(peer.addr());
    auto cut = loop.run(client.read_response(Clock::now() + milliseconds(150)));
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().is<HdcError::Timeout>());
    EXPECT_EQ(text_or_error(loop.run(client.read_response())), "hello world");
    EXPECT_EQ(text_or_error(loop.run(client.read_response())), "next");
}

TEST(DeadlineRead, AHeaderSplitAcrossADeadlineIsKeptToo) {
    Peer peer(R"({"connections": [[{"handshake": 44}, {"expect": 1},
        {"raw_hex": "0000"}, {"sleep": 0.4}, {"raw_hex": "00026f6b"}]]})");
    Loop loop;
    auto client = loop.client(peer.addr());
    EXPECT_FALSE(loop.run(client.read_response(Clock::now() + milliseconds(150))));
    EXPECT_EQ(text_or_error(loop.run(client.read_response())), "ok");
}

TEST(DeadlineRead, PacketsReadAheadSurviveADeadlineCutBehindThem) {
    // One send brings two whole packets and the start of a third: the first read's receive
    // takes them all, the second read is served without receiving, the third is cut by its
    // deadline with the partial packet read ahead, and the rest completes it later.
    Peer peer(R"({"connections": [[{"handshake": 44}, {"expect": 1},
        {"raw_hex": "000000036f6e650000000374776f00000005746872"}, {"sleep": 0.4},
        {"raw_hex": "6565000000046661f572"}]]})");
    Loop loop;
    auto client = loop.client(peer.addr());
    ASSERT_TRUE(loop.run(client.send_command("go")));
    EXPECT_EQ(text_or_error(loop.run(client.read_response())), "one");
    EXPECT_EQ(text_or_error(loop.run(client.read_response(Clock::now() + milliseconds(150)))), "two");
    auto cut = loop.run(client.read_response(Clock::now() + milliseconds(150)));
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().is<HdcError::Timeout>());
    EXPECT_EQ(text_or_error(loop.run(client.read_packet())), "three");
    EXPECT_EQ(text_or_error(loop.run(client.read_response())),
              "error: UTF-8 error: invalid utf-8 sequence of 1 bytes from index 2");
}

TEST(DeadlineRead, AWholeReplyIsTakenEvenWhenItsDeadlineHasPassed) {
    Peer peer(R"({"connections": [[{"handshake": 44}, {"send": "ready"}]]})");
    Loop loop;
    auto client = loop.client(peer.addr());
    peer.wait_accepted(1);
    std::this_thread::sleep_for(milliseconds(200));  // the reply is in the socket by now
    EXPECT_EQ(text_or_error(loop.run(client.read_response(Clock::now() - milliseconds(1)))), "ready");
}

}  // namespace
}  // namespace quillet
