// send_command, read_packet and read_response against the native fake server.

#include <gtest/gtest.h>

#include <thread>

#include <quillet/async_hdc_client.hpp>
#include "support/loop.hpp"
#include "support/scripted_server.hpp"

namespace quillet {
namespace {

using namespace test;

// The reply-code and UTF-8 rules are tested on payloads alone (protocol/packet/reader).
TEST(ReadResponse, ReplyTextOfEachPacketOverTheSocket) {
    ScriptedServer server({.connections = {{.steps = {record(),
                                                      packet("\xE9\x03"
                                                             "OK"),
                                                      packet(EMPTY_REPLY),
                                                      packet("\xE8\x03"
                                                             "OK"),
                                                      packet("after a bad reply")}}}});
    Loop loop;
    auto client = loop.client(server.addr());
    EXPECT_EQ(text_or_error(loop.run(client.read_response())), "OK");
    EXPECT_EQ(text_or_error(loop.run(client.read_response())), "");
    EXPECT_EQ(text_or_error(loop.run(client.read_response())),
              "error: UTF-8 error: invalid utf-8 sequence of 1 bytes from index 0");
    EXPECT_EQ(text_or_error(loop.run(client.read_response())), "after a bad reply");
}

TEST(ReadPacket, RawPayloadKeepsItsCode) {
    ScriptedServer server({.connections = {{.steps = {record(), packet("\xE9\x03\xFF")}}}});
    Loop loop;
    auto client = loop.client(server.addr());
    EXPECT_EQ(text_or_error(loop.run(client.read_packet())), "\xE9\x03\xFF");
}

TEST(SendCommand, OnePacketPerCommandAndNothingWhenNotReady) {
    ScriptedServer server({.connections = {{.steps = {record()}}}});
    Loop loop;
    {
        auto client = loop.client(server.addr());
        ASSERT_TRUE(loop.run(client.send_command("list targets")));
        ASSERT_TRUE(loop.run(client.send_command("")));
        auto too_long = loop.run(client.send_command(std::string(523265, 'x')));
        EXPECT_EQ(too_long.error().to_string(), "Buffer error: Data size 523265 exceeds maximum packet size 523264");
    }
    auto packets = split_packets(server.wait_closed(0).at(0).sent);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[1], "list targets");
    EXPECT_EQ(packets[2], "");
}

TEST(DeadlineRead, APacketSplitAcrossADeadlineIsReadWholeNext) {
    // The first reply stalls after its header and part of its payload; the deadline
    // passes in between, and the next read must still see that reply whole and the one
    // after it intact.
    const std::string hello = packet_of("hello world");
    ScriptedServer server(
        {.connections = {{.steps = {record(), expect(1), raw(hello.substr(0, 7)), pause_for(milliseconds(400)),
                                    raw(hello.substr(7)), packet("next")}}}});
    Loop loop;
    auto client = loop.client(server.addr());
    auto cut = loop.run(client.read_response(Clock::now() + milliseconds(150)));
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().is<HdcError::Timeout>());
    EXPECT_EQ(text_or_error(loop.run(client.read_response())), "hello world");
    EXPECT_EQ(text_or_error(loop.run(client.read_response())), "next");
}

TEST(DeadlineRead, AHeaderSplitAcrossADeadlineIsKeptToo) {
    const std::string ok = packet_of("ok");
    ScriptedServer server({.connections = {{.steps = {record(), expect(1), raw(ok.substr(0, 2)),
                                                      pause_for(milliseconds(400)), raw(ok.substr(2))}}}});
    Loop loop;
    auto client = loop.client(server.addr());
    EXPECT_FALSE(loop.run(client.read_response(Clock::now() + milliseconds(150))));
    EXPECT_EQ(text_or_error(loop.run(client.read_response())), "ok");
}

TEST(DeadlineRead, PacketsReadAheadSurviveADeadlineCutBehindThem) {
    // One send brings two whole packets and the start of a third: the first read's receive
    // takes them all, the second read is served without receiving, the third is cut by its
    // deadline with the partial packet read ahead, and the rest completes it later.
    const std::string three = packet_of("three");
    ScriptedServer server(
        {.connections = {{.steps = {record(), expect(1), raw(packet_of("one") + packet_of("two") + three.substr(0, 7)),
                                    pause_for(milliseconds(400)), raw(three.substr(7) + packet_of("fa\xF5r"))}}}});
    Loop loop;
    auto client = loop.client(server.addr());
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
    ScriptedServer server({.connections = {{.steps = {record(), packet("ready")}}}});
    Loop loop;
    auto client = loop.client(server.addr());
    server.wait_accepted(1);
    std::this_thread::sleep_for(milliseconds(200));  // the reply is in the socket by now
    EXPECT_EQ(text_or_error(loop.run(client.read_response(Clock::now() - milliseconds(1)))), "ready");
}

}  // namespace
}  // namespace quillet
