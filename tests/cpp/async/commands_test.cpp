// Each command once, end to end against the native fake server: the command bytes on the
// wire and the result read back over the socket. The reading rules themselves are tested
// without sockets (tests/cpp/protocol/reading).

#include <gtest/gtest.h>

#include <functional>

#include <quillet/async_hdc_client.hpp>

#include "support/loop.hpp"
#include "support/scripted_server.hpp"

namespace quillet {
namespace {

using namespace test;
using Packets = std::vector<std::string>;

ForwardNode node(std::string_view text) { return *ForwardNode::parse(text); }

// The commands the client sent on one connection, once it has closed it.
Packets commands_sent(ScriptedServer& server, std::size_t connection) {
    auto packets = split_packets(server.wait_closed(connection).at(connection).sent);
    if (!packets.empty()) packets.erase(packets.begin());  // the handshake answer
    return packets;
}

TEST(Commands, EachCommandOnTheWireAndItsResult) {
    const std::vector<std::string> packages{"app.hap", "b.hsp"};
    const struct Case {
        const char* wire;
        std::vector<std::string> replies;  // payloads
        std::function<Task<Result<TextBuffer>>(AsyncHdcClient&)> operation;
        std::string result;
    } cases[] = {
        {"wait", {"device is QZX0917 \n"}, [](auto& c) { return c.wait_for_device(); }, "QZX0917"},
        {"shell ls -l", {"a\n", "zzb", EMPTY_REPLY}, [](auto& c) { return c.shell("ls -l"); }, "a\nb"},
        {"hilog",
         {"x",
          "\xE9\x03"
          "y",
          EMPTY_REPLY},
         [](auto& c) { return c.hilog(std::nullopt); },
         "xy"},
        {"hilog -t app", {EMPTY_REPLY}, [](auto& c) { return c.hilog("-t app"); }, ""},
        {"install -r app.hap b.hsp",
         {"[Info] ", "install bundle successfully."},
         [&](auto& c) { return c.install(packages, true, false); },
         "[Info] install bundle successfully."},
        {"uninstall -k -s com.example.app",
         {"Failure[DELETE_FAILED]"},
         [](auto& c) { return c.uninstall("com.example.app", true, true); },
         "Failure[DELETE_FAILED]"},
        {"file send -z l.txt /data/r.txt",
         {"10%", "FileTransfer finish"},
         [](auto& c) { return c.file_send("l.txt", "/data/r.txt", {.compress = true}); },
         "10%FileTransfer finish"},
        {"file recv -a -sync -z -m /data/r.txt l.txt",
         {"[Fail]no such file"},
         [](auto& c) {
             return c.file_recv("/data/r.txt", "l.txt", {true, true, true, true});
         },
         "[Fail]no such file"},
        {"fport tcp:80 tcp:8080",
         {"Forwardport result:OK"},
         [](auto& c) { return c.fport(node("tcp:+0080"), node("tcp:8080")); },
         "Forwardport result:OK"},
        {"rport tcp:9090 localabstract:sock",
         {"\xE9\x03"
          "[Fail]TCP Port listen failed"},
         [](auto& c) { return c.rport(node("tcp:9090"), node("localabstract:sock")); },
         "[Fail]TCP Port listen failed"},
    };
    // One connection: list targets, then each case; every command's replies are followed
    // by one that it must leave for the next read, which the test takes.
    ConnectionPlan plan{.steps = {record(), expect(2), packet("dev1\r\ndev2\r\n"), packet("after")}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        plan.steps.push_back(expect(i + 3));
        for (const auto& r : cases[i].replies) plan.steps.push_back(packet(r));
        plan.steps.push_back(packet("after " + std::to_string(i)));
    }
    ScriptedServer server({.connections = {plan}});
    Loop loop;
    {
        auto client = loop.client(server.addr());
        auto devices = loop.run(client.list_targets());
        ASSERT_TRUE(devices) << devices.error().to_string();
        EXPECT_EQ(*devices, (std::vector<std::string>{"dev1", "dev2"}));
        EXPECT_EQ(loop.next_reply(client), "after");
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(text_or_error(loop.run(cases[i].operation(client))), cases[i].result) << cases[i].wire;
            EXPECT_EQ(loop.next_reply(client), "after " + std::to_string(i)) << cases[i].wire;
        }
    }
    auto sent = commands_sent(server, 0);
    ASSERT_EQ(sent.size(), std::size(cases) + 1);
    EXPECT_EQ(sent[0], "list targets");
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(sent[i + 1], cases[i].wire);
}

TEST(FportRemove, OwnKeylessConnectionPerCallClosedOnReturn) {
    const struct {
        ConnectionPlan plan;
        const char* result;
    } cases[] = {
        {{.steps = {record(), expect(2), packet("Remove forward ruler success"), packet("unread")}},
         "Remove forward ruler success"},
        {{.steps = {record(), expect(2), packet("[Fail]Remove forward ruler failed"), packet("unread")}},
         "error: Protocol error: [Fail]Remove forward ruler failed"},
        {{.steps = {record(), expect(2)}, .end = End::Close}, "error: I/O error: early eof"},
    };
    // Connection 0 is the client's first, 1 the one connect_device opens with a key, then
    // one temporary connection per case.
    ServerPlan plan{.connections = {{.steps = {record()}}, {.steps = {record()}}}};
    for (const auto& c : cases) plan.connections.push_back(c.plan);
    ScriptedServer server(std::move(plan));
    Loop loop;
    auto client = loop.client(server.addr());
    ASSERT_TRUE(loop.run(client.connect_device("dev-key")));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(text_or_error(loop.run(client.fport_remove("tcp:80 tcp:8080"))), cases[i].result) << i;
        auto temporary = server.wait_closed(i + 2).at(i + 2);
        EXPECT_EQ(split_packets(temporary.sent),
                  (Packets{expected_answer(server_record()), "fport rm tcp:80 tcp:8080"}))
            << i;
        if (cases[i].plan.end != End::Close) {
            EXPECT_TRUE(temporary.closed_by_client) << i << ": the temporary socket is closed on return";
        }
    }
    auto own = server.report().at(1);
    EXPECT_FALSE(own.closed_by_client);
    EXPECT_EQ(split_packets(own.sent).size(), 1u) << "nothing but its handshake answer on the client's own connection";
    EXPECT_TRUE(client.ready());
}

TEST(Commands, AfterAFailedConnectDeviceEveryCommandRefusesAndNothingIsWritten) {
    // Connection 2 serves the fport_remove that still works.
    ScriptedServer server({.connections = {{.steps = {record()}},
                                           {.steps = {record(44, "OHOS HDX")}},
                                           {.steps = {record(), expect(2), packet("removed")}}}});
    Loop loop;
    {
        auto client = loop.client(server.addr());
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
    auto report = server.wait_closed(1);
    EXPECT_EQ(report.at(1).sent, "") << "nothing written on the unready stream";
    EXPECT_EQ(split_packets(report.at(2).sent), (Packets{expected_answer(server_record()), "fport rm tcp:1 tcp:2"}));
}

TEST(Commands, ReadFailuresPassThroughUnchanged) {
    ScriptedServer server({.connections = {{.steps = {record(), expect(2), packet("a"), packet(""), expect(3),
                                                      packet("dev\xFF"), expect(4)},
                                            .end = End::Close}}});
    Loop loop;
    auto client = loop.client(server.addr());
    EXPECT_EQ(text_or_error(loop.run(client.shell("x"))), "error: Protocol error: Received zero-length packet");
    EXPECT_EQ(text_or_error(loop.run(client.wait_for_device())),
              "error: UTF-8 error: invalid utf-8 sequence of 1 bytes from index 3");
    EXPECT_EQ(text_or_error(loop.run(client.hilog(std::nullopt))), "error: I/O error: early eof");
    // A stream at its end stays there.
    EXPECT_EQ(loop.next_reply(client), "error: I/O error: early eof");
}

TEST(Shell, LargeOutputArrivesWhole) {
    constexpr std::size_t total = 64u << 20;
    ScriptedServer server(
        {.connections = {{.steps = {record(), expect(2), packets_of(total, 523264, 'a'), packet(EMPTY_REPLY)}}}});
    Loop loop;
    auto client = loop.client(server.addr());
    auto output = loop.run(client.shell("cat big"));
    ASSERT_TRUE(output) << output.error().to_string();
    EXPECT_EQ(output->size(), total);
    EXPECT_EQ(output->view().find_first_not_of('a'), std::string_view::npos);
}

}  // namespace
}  // namespace quillet
