// send_command, read_packet and read_response against the peer.

#include <gtest/gtest.h>

#include <quillet/client/async_hdc_client.hpp>
#include <quillet/protocol/reply_code.hpp>
#include "support/loop.hpp"
#include "support/peer.hpp"
#include "support/steps.hpp"

namespace quillet {
namespace {

using test::Loop;
using test::Peer;
using test::hex;
using test::text_or_error;

// Each code is prefixed as two little-endian bytes; for example, 1001 gives 0xE9 then 0x03.
// Removed codes are stripped with or without text after them. Kept codes stay in the reply: a code
// below 0x80 gives two ASCII bytes (3 gives "\x03\x00"), while a higher one such as 1000 gives a
// first byte of 0xE8, which fails UTF-8 at index 0.
TEST(ReadResponse, ReplyCodesAndTheirNeighbours) {
    const std::uint16_t removed[] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 13, 14, 1001, 1002, 1003, 2000, 2001, 3000, 3003, 3004};
    const std::uint16_t kept[] = {3, 11, 12, 15, 1000, 1004, 1999, 2002, 3001, 3002, 3005};
    std::string steps = R"([{"handshake": 44})";
    std::vector<std::pair<std::string, std::string>> expected;  // payload, reply
    auto add = [&](std::string payload, std::string reply) {
        steps += R"(, {"send_hex": ")" + hex(payload) + R"("})";
        expected.emplace_back(std::move(payload), std::move(reply));
    };
    for (auto code : removed) {
        std::string prefix{static_cast<char>(code & 0xFF), static_cast<char>(code >> 8)};
        add(prefix + "OK", "OK");
        add(prefix, "");
    }
    for (auto code : kept) {
        std::string prefix{static_cast<char>(code & 0xFF), static_cast<char>(code >> 8)};
        std::string text = prefix + "OK";
        // A kept low code is text itself; a kept high code leaves an undecodable byte.
        add(text, code < 0x80 ? text : "error: UTF-8 error: invalid utf-8 sequence of 1 bytes from index 0");
    }
    add("A", "A");
    // One byte is too short to hold a code, so it is returned as text.
    add(std::string(1, '\0'), std::string(1, '\0'));
    add("\xC3", "error: UTF-8 error: incomplete utf-8 byte sequence from index 0");
    // Code 11 is kept, so its two bytes stay in the reply.
    add(std::string("\x0B\x00\x41", 3), std::string("\x0B\x00\x41", 3));
    // The error index counts from after the stripped code, so the cut-off character at payload
    // offset 4 is reported at index 2.
    add("\xE9\x03" "ab\xE4\xB8", "error: UTF-8 error: incomplete utf-8 byte sequence from index 2");
    // A failed reply does not disturb the stream; the next reply still reads whole.
    add("after a bad reply", "after a bad reply");
    Peer peer(R"({"connections": [)" + steps + "]]}");
    Loop loop;
    auto client = loop.client(peer.addr());
    // The client never writes here; it reads the peer's packets in order.
    for (const auto& [payload, reply] : expected)
        EXPECT_EQ(text_or_error(loop.run(client.read_response())), reply) << hex(payload);
}

TEST(ReadResponse, Utf8FailureCarriesTheBytesAfterTheCode) {
    Peer peer(R"({"connections": [[{"handshake": 44}, {"send_hex": "e9036162ff63"}]]})");
    Loop loop;
    auto client = loop.client(peer.addr());
    auto reply = loop.run(client.read_response());
    ASSERT_FALSE(reply);
    const auto& bad = reply.error().as<HdcError::Utf8>();
    // bytes is the payload after the code, and index 2 points at the 0xFF.
    EXPECT_EQ(bad.bytes, "ab\xFF" "c");
    EXPECT_EQ(bad.index, 2u);
    EXPECT_EQ(bad.sequence_length, 1);
}

TEST(ReadPacket, RawPayloadKeepsItsCode) {
    Peer peer(R"({"connections": [[{"handshake": 44}, {"send_hex": "e903ff"}]]})");
    Loop loop;
    auto client = loop.client(peer.addr());
    // read_packet returns the raw payload without stripping the code or checking UTF-8.
    EXPECT_EQ(text_or_error(loop.run(client.read_packet())), "\xE9\x03\xFF");
}

TEST(SendCommand, OnePacketPerCommandAndNothingWhenNotReady) {
    Peer peer(R"({"connections": [[{"handshake": 44}]]})");
    Loop loop;
    {
        auto client = loop.client(peer.addr());
        ASSERT_TRUE(loop.run(client.send_command("list targets")));
        ASSERT_TRUE(loop.run(client.send_command("")));
        // One byte over the 523264-byte limit, so the command is refused.
        auto too_long = loop.run(client.send_command(std::string(523265, 'x')));
        EXPECT_EQ(too_long.error().to_string(), "Buffer error: Data size 523265 exceeds maximum packet size 523264");
    }
    // Packet 0 is the handshake answer, so the two commands are packets 1 and 2. The refused
    // command wrote nothing.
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
    // The 150 ms deadline passes during the peer's 0.4 s sleep.
    auto cut = loop.run(client.read_response(Clock::now() + milliseconds(150)));
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().is<HdcError::Timeout>());
    // The bytes already received before the timeout are kept, so the reply reads whole once the
    // rest arrives.
    EXPECT_EQ(text_or_error(loop.run(client.read_response())), "hello world");
    EXPECT_EQ(text_or_error(loop.run(client.read_response())), "next");
}

// The deadline falls inside the header itself. The header bytes already read are kept, so the next
// read still yields "ok".
TEST(DeadlineRead, AHeaderSplitAcrossADeadlineIsKeptToo) {
    Peer peer(R"({"connections": [[{"handshake": 44}, {"expect": 1},
        {"raw_hex": "0000"}, {"sleep": 0.4}, {"raw_hex": "00026f6b"}]]})");
    Loop loop;
    auto client = loop.client(peer.addr());
    EXPECT_FALSE(loop.run(client.read_response(Clock::now() + milliseconds(150))));
    EXPECT_EQ(text_or_error(loop.run(client.read_response())), "ok");
}

// A reply that is already buffered is returned even though the deadline has passed.
TEST(DeadlineRead, AWholeReplyIsTakenEvenWhenItsDeadlineHasPassed) {
    Peer peer(R"({"connections": [[{"handshake": 44}, {"send": "ready"}]]})");
    Loop loop;
    auto client = loop.client(peer.addr());
    peer.wait_accepted(1);
    // Waiting here makes sure the reply is already in the socket before the read starts.
    std::this_thread::sleep_for(milliseconds(200));  // the reply is in the socket by now
    EXPECT_EQ(text_or_error(loop.run(client.read_response(Clock::now() - milliseconds(1)))), "ready");
}

}  // namespace
}  // namespace quillet
