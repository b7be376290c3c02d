// Each command once, end to end against the peer: the command bytes on the wire and the
// result read back over the socket. The reading rules themselves are tested without
// sockets (tests/cpp/protocol/reading).

#include <gtest/gtest.h>

#include <functional>

#include <quillet/async_hdc_client.hpp>

#include "support/command_cases.hpp"
#include "support/loop.hpp"
#include "support/peer.hpp"
#include "support/steps.hpp"

namespace quillet {
namespace {

using namespace test;
using Packets = std::vector<std::string>;

const std::string HANDSHAKE = R"({"handshake": 44})";
const std::string HOLD = R"({"hold": true})";
const std::string BAD_BANNER = R"({"handshake": 44, "banner_hex": "4f484f5320484458"})";

ForwardNode node(std::string_view text) { return *ForwardNode::parse(text); }

// The answer to the peer's 44-byte record when no key is given: key area all zero.
std::string keyless_answer() { return peer_record(44).replace(12, 32, std::string(32, '\0')); }

TEST(Commands, EachCommandOnTheWireAndItsResult) {
    const std::vector<std::string> packages{"app.hap", "b.hsp"};
    const struct Case {
        const char* wire;
        std::vector<std::string> replies;
        std::function<Task<Result<TextBuffer>>(AsyncHdcClient&)> operation;
        std::string result;
    } cases[] = {
        {"wait", {reply("device is QZX0917 \n")}, [](auto& c) { return c.wait_for_device(); }, "QZX0917"},
        {"shell ls -l", {reply("a\n"), reply("zzb"), EMPTY}, [](auto& c) { return c.shell("ls -l"); }, "a\nb"},
        {"hilog",
         {reply("x"),
          reply("\xE9\x03"
                "y"),
          EMPTY},
         [](auto& c) { return c.hilog(std::nullopt); },
         "xy"},
        {"hilog -t app", {EMPTY}, [](auto& c) { return c.hilog("-t app"); }, ""},
        {"install -r app.hap b.hsp",
         {reply("[Info] "), reply("install bundle successfully.")},
         [&](auto& c) { return c.install(packages, true, false); },
         "[Info] install bundle successfully."},
        {"uninstall -k -s com.example.app",
         {reply("Failure[DELETE_FAILED]")},
         [](auto& c) { return c.uninstall("com.example.app", true, true); },
         "Failure[DELETE_FAILED]"},
        {"file send -z l.txt /data/r.txt",
         {reply("10%"), reply("FileTransfer finish")},
         [](auto& c) { return c.file_send("l.txt", "/data/r.txt", {.compress = true}); },
         "10%FileTransfer finish"},
        {"file recv -a -sync -z -m /data/r.txt l.txt",
         {reply("[Fail]no such file")},
         [](auto& c) {
             return c.file_recv("/data/r.txt", "l.txt", {true, true, true, true});
         },
         "[Fail]no such file"},
        {"fport tcp:80 tcp:8080",
         {reply("Forwardport result:OK")},
         [](auto& c) { return c.fport(node("tcp:+0080"), node("tcp:8080")); },
         "Forwardport result:OK"},
        {"rport tcp:9090 localabstract:sock",
         {reply("\xE9\x03"
                "[Fail]TCP Port listen failed")},
         [](auto& c) { return c.rport(node("tcp:9090"), node("localabstract:sock")); },
         "[Fail]TCP Port listen failed"},
    };
    // One connection: list targets, then each case; every command's replies are followed
    // by one that it must leave for the next read, which the test takes.
    std::string steps = HANDSHAKE + ", " + expect(2) + ", " + reply("dev1\r\ndev2\r\n") + ", " + reply("after");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        steps += ", " + expect(static_cast<int>(i) + 3);
        for (const auto& r : cases[i].replies) steps += ", " + r;
        steps += ", " + reply("after " + std::to_string(i));
    }
    Peer peer(R"({"connections": [[)" + steps + ", " + HOLD + "]]}");
    Loop loop;
    {
        auto client = loop.client(peer.addr());
        auto devices = loop.run(client.list_targets());
        ASSERT_TRUE(devices) << devices.error().to_string();
        EXPECT_EQ(*devices, (std::vector<std::string>{"dev1", "dev2"}));
        EXPECT_EQ(next_reply(loop, client), "after");
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(text_or_error(loop.run(cases[i].operation(client))), cases[i].result) << cases[i].wire;
            EXPECT_EQ(next_reply(loop, client), "after " + std::to_string(i)) << cases[i].wire;
        }
    }
    auto sent = commands_sent(peer, 0);
    ASSERT_EQ(sent.size(), std::size(cases) + 1);
    EXPECT_EQ(sent[0], "list targets");
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(sent[i + 1], cases[i].wire);
}

TEST(FportRemove, OwnKeylessConnectionPerCallClosedOnReturn) {
    const struct {
        std::string step;
        const char* result;
    } cases[] = {
        {reply("Remove forward ruler success"), "Remove forward ruler success"},
        {reply("[Fail]Remove forward ruler failed"), "error: Protocol error: [Fail]Remove forward ruler failed"},
        {CLOSE, "error: I/O error: early eof"},
    };
    // Connection 0 is the client's first, 1 the one connect_device opens with a key, then
    // one temporary connection per case.
    std::string scripts = "[" + HANDSHAKE + "], [" + HANDSHAKE + ", " + HOLD + "]";
    for (const auto& c : cases)
        scripts += ", [" + HANDSHAKE + ", " + expect(2) + ", " + c.step + ", " + reply("unread") + ", " + HOLD + "]";
    Peer peer(R"({"connections": [)" + scripts + "]}");
    Loop loop;
    auto client = loop.client(peer.addr());
    ASSERT_TRUE(loop.run(client.connect_device("dev-key")));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(text_or_error(loop.run(client.fport_remove("tcp:80 tcp:8080"))), cases[i].result) << i;
        auto temporary = peer.wait_closed(i + 2).connections.at(i + 2);
        EXPECT_EQ(split_packets(temporary.received), (Packets{keyless_answer(), "fport rm tcp:80 tcp:8080"})) << i;
        if (cases[i].step != CLOSE) {
            EXPECT_TRUE(temporary.closed) << i << ": the temporary socket is closed on return";
        }
    }
    auto own = peer.report().connections.at(1);
    EXPECT_FALSE(own.closed);
    EXPECT_EQ(split_packets(own.received).size(), 1u)
        << "nothing but its handshake answer on the client's own connection";
    EXPECT_TRUE(client.ready());
}

TEST(Commands, AfterAFailedConnectDeviceEveryCommandRefusesAndNothingIsWritten) {
    // Connection 2 serves the fport_remove that still works.
    Peer peer(R"({"connections": [[)" + HANDSHAKE + "], [" + BAD_BANNER + "], [" + HANDSHAKE + ", " + expect(2) + ", " +
              reply("removed") + ", " + HOLD + "]]}");
    Loop loop;
    {
        auto client = loop.client(peer.addr());
        ASSERT_FALSE(loop.run(client.connect_device("dev")));
        const std::string refused = "error: Not connected to HDC server";
        auto devices = loop.run(client.list_targets());
        ASSERT_FALSE(devices);
        EXPECT_EQ("error: " + devices.error().to_string(), refused);
        const std::vector<std::string> packages{"app.hap"};
        EXPECT_EQ(text_or_error(loop.run(client.wait_for_device())), refused);
        EXPECT_EQ(text_or_error(loop.run(client.shell("ls"))), refused);
        EXPECT_EQ(text_or_error(loop.run(client.hilog(std::nullopt))), refused);
        EXPECT_EQ(text_or_error(loop.run(client.install(packages, true, true))), refused);
        EXPECT_EQ(text_or_error(loop.run(client.uninstall("com.example.app", false, false))), refused);
        EXPECT_EQ(text_or_error(loop.run(client.file_send("a", "b", {}))), refused);
        EXPECT_EQ(text_or_error(loop.run(client.file_recv("a", "b", {}))), refused);
        EXPECT_EQ(text_or_error(loop.run(client.fport(node("tcp:1"), node("tcp:2")))), refused);
        EXPECT_EQ(text_or_error(loop.run(client.rport(node("tcp:1"), node("tcp:2")))), refused);
        // The path test comes before the connection test.
        EXPECT_EQ(text_or_error(loop.run(client.file_send("", "b", {}))), "error: Protocol error: Invalid file path");
        EXPECT_EQ(text_or_error(loop.run(client.file_recv("a", std::string(1, '\0'), {}))),
                  "error: Protocol error: Invalid file path");
        EXPECT_EQ(text_or_error(loop.run(client.fport_remove("tcp:1 tcp:2"))), "removed");
        EXPECT_FALSE(client.ready());
    }
    auto report = peer.wait_closed(1);
    EXPECT_EQ(report.connections.at(1).received, "") << "nothing written on the unready stream";
    EXPECT_EQ(split_packets(report.connections.at(2).received), (Packets{keyless_answer(), "fport rm tcp:1 tcp:2"}));
}

TEST(Commands, ReadFailuresPassThroughUnchanged) {
    Peer peer(R"({"connections": [[)" + HANDSHAKE + ", " + expect(2) + ", " + reply("a") + ", " + ZERO_LENGTH + ", " +
              expect(3) + ", " + reply("dev\xFF") + ", " + expect(4) + ", " + CLOSE + "]]}");
    Loop loop;
    auto client = loop.client(peer.addr());
    EXPECT_EQ(text_or_error(loop.run(client.shell("x"))), "error: Protocol error: Received zero-length packet");
    EXPECT_EQ(text_or_error(loop.run(client.wait_for_device())),
              "error: UTF-8 error: invalid utf-8 sequence of 1 bytes from index 3");
    EXPECT_EQ(text_or_error(loop.run(client.hilog(std::nullopt))), "error: I/O error: early eof");
    // A stream at its end stays there.
    EXPECT_EQ(next_reply(loop, client), "error: I/O error: early eof");
}

TEST(Shell, LargeOutputArrivesWhole) {
    constexpr std::size_t total = 64u << 20;
    Peer peer(R"({"connections": [[{"handshake": 44}, {"expect": 2},
        {"bulk": {"total": )" +
              std::to_string(total) + R"(, "chunk": 523264, "byte": 97}}, )" + EMPTY + R"(, {"hold": true}]]})");
    Loop loop;
    auto client = loop.client(peer.addr());
    auto output = loop.run(client.shell("cat big"));
    ASSERT_TRUE(output) << output.error().to_string();
    EXPECT_EQ(output->size(), total);
    EXPECT_EQ(output->view().find_first_not_of('a'), std::string_view::npos);
}

}  // namespace
}  // namespace quillet
