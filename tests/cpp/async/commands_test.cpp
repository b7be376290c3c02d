// Each command once, end to end against the native fake server: the command bytes on the
// wire and the result read back over the socket. The reading rules themselves are tested
// without sockets (tests/cpp/protocol/reading).

#include <gtest/gtest.h>

#include <optional>

#include <quillet/async_hdc_client.hpp>

#include "support/loop.hpp"
#include "support/operations.hpp"
#include "support/scripted_server.hpp"

namespace quillet {
namespace {

using namespace test;
using Packets = std::vector<std::string>;

// The commands the client sent on one connection, once it has closed it.
Packets commands_sent(ScriptedServer& server, std::size_t connection) {
    // Waiting for the close first makes the record complete, since every packet the client will
    // ever write on this connection has been sent by then.
    auto packets = split_packets(server.wait_closed(connection).at(connection).sent);
    // The guard keeps a record with no packets at all from erasing begin() of an empty vector.
    if (!packets.empty()) packets.erase(packets.begin());  // the handshake answer
    return packets;
}

// What the server answers a command on the client's own connection, and what the
// operation returns.
struct Exchange {
    // Each string is sent as one packet, in order, and the operation has to combine them into
    // `result`.
    std::vector<std::string> replies;  // payloads
    std::string result;
};

// Gives nothing for the operations that open connections of their own, so the caller can skip them
// on the shared connection.
std::optional<Exchange> exchange(Op op) {
    switch (op) {
        // The two lines of the reply come back joined by a comma, with their CR LF endings
        // dropped.
        case Op::ListTargets: return Exchange{{"dev1\r\ndev2\r\n"}, "dev1,dev2"};
        // Only the text after "device is " is kept, without the trailing space and newline.
        case Op::Wait: return Exchange{{"device is QZX0917 \n"}, "QZX0917"};
        case Op::Fport: return Exchange{{"Forwardport result:OK"}, "Forwardport result:OK"};
        case Op::Rport:
            // The two leading bytes \xE9\x03 do not appear in the result; only the text after them
            // does.
            return Exchange{{"\xE9\x03"
                             "[Fail]TCP Port listen failed"},
                            "[Fail]TCP Port listen failed"};
        case Op::Uninstall: return Exchange{{"Failure[DELETE_FAILED]"}, "Failure[DELETE_FAILED]"};
        // The result is "a\nb", so the "zz" of the second reply is not kept. EMPTY_REPLY ends the
        // output, which leaves the test's "after" packet unread.
        case Op::Shell: return Exchange{{"a\n", "zzb", EMPTY_REPLY}, "a\nb"};
        // When the only reply is EMPTY_REPLY, the result is empty text and not an error.
        case Op::Hilog: return Exchange{{EMPTY_REPLY}, ""};
        // The \xE9\x03 prefix is dropped from the second packet too, not only from the first, so
        // "x" and "y" give "xy".
        case Op::HilogWithoutArgs:
            return Exchange{{"x",
                             "\xE9\x03"
                             "y",
                             EMPTY_REPLY},
                            "xy"};
        case Op::Install:
            // Replies are concatenated with no separator between them.
            return Exchange{{"[Info] ", "install bundle successfully."}, "[Info] install bundle successfully."};
        // The progress text and the finish message are joined. Reading stops at the finish
        // message, because the "after" packet that follows is left for the next read.
        case Op::FileSend: return Exchange{{"10%", "FileTransfer finish"}, "10%FileTransfer finish"};
        // The failure text comes back as the result text.
        case Op::FileRecv: return Exchange{{"[Fail]no such file"}, "[Fail]no such file"};
        case Op::FportRemove:
        case Op::ConnectDevice:
        // These break out of the switch into the nullopt below, which the test loops treat as
        // "skip".
        case Op::Connect: break;  // connections of their own: below
    }
    return std::nullopt;
}

// All exchanges run on a single scripted connection, so a command that read too little or too much
// would show up as a wrong "after" line on the next check.
TEST(Commands, EachCommandOnTheWireAndItsResult) {
    // One connection, each command in turn; every command's replies are followed by one
    // that it must leave for the next read, which the test takes.
    ConnectionPlan plan{.steps = {record()}};
    std::vector<Op> ops;
    for (const auto& operation : OPERATIONS) {
        const auto answers = exchange(operation.op);
        if (!answers) continue;
        // ops.size() is this command's index. The handshake answer is packet 1, so command 0 is
        // expected as packet 2, command 1 as packet 3, and so on.
        plan.steps.push_back(expect(ops.size() + 2));
        for (const auto& reply : answers->replies) plan.steps.push_back(packet(reply));
        // The sentinel names the command's index, so a read that overruns shows which operation
        // took it.
        plan.steps.push_back(packet("after " + std::to_string(ops.size())));
        ops.push_back(operation.op);
    }
    ScriptedServer server({.connections = {plan}});
    Loop loop;
    {
        auto client = loop.client(server.addr());
        // ops keeps table order, and that matches the order of the planned steps.
        for (std::size_t i = 0; i < ops.size(); ++i) {
            const Operation& op = operation(ops[i]);
            // exchange() is called again for the expected text; it is a pure switch, so it returns
            // the same Exchange as before.
            EXPECT_EQ(text_of(loop.run(run(client, op.op))), exchange(op.op)->result) << op.command;
            EXPECT_EQ(loop.next_reply(client), "after " + std::to_string(i)) << op.command;
        }
    }
    // The client was destroyed at the closing brace above, so wait_closed(0) can return.
    auto sent = commands_sent(server, 0);
    ASSERT_EQ(sent.size(), ops.size());
    // The commands are compared byte for byte with the OPERATIONS table, in the order they were
    // sent.
    for (std::size_t i = 0; i < ops.size(); ++i) EXPECT_EQ(sent[i], operation(ops[i]).command);
}

// Each case ends differently: success text, a "[Fail]" reply turned into a protocol error, and the
// server closing early.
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
    // The cases take connections 2, 3 and 4 in order, which is why the loop uses i + 2.
    for (const auto& c : cases) plan.connections.push_back(c.plan);
    ScriptedServer server(std::move(plan));
    Loop loop;
    auto client = loop.client(server.addr());
    // The key makes connection 1 the client's own connection from here on. fport_remove must not
    // touch it.
    ASSERT_TRUE(loop.run(client.connect_device("dev-key")));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(text_or_error(loop.run(client.fport_remove("tcp:80 tcp:8080"))), cases[i].result) << i;
        // This is the case's temporary connection. Waiting for its close also proves the call
        // returned only after it was finished.
        auto temporary = server.wait_closed(i + 2).at(i + 2);
        // The temporary handshake answer is built with no key argument, unlike connect_device's
        // answer, and the only command is "fport rm".
        EXPECT_EQ(split_packets(temporary.sent),
                  (Packets{expected_answer(server_record()), "fport rm tcp:80 tcp:8080"}))
            << i;
        // When the server closes first, the close is not the client's doing, so closed_by_client
        // is only checked in the other cases.
        if (cases[i].plan.end != End::Close) {
            EXPECT_TRUE(temporary.closed_by_client) << i << ": the temporary socket is closed on return";
        }
    }
    // report() is read without waiting, since this connection is meant to stay open.
    auto own = server.report().at(1);
    EXPECT_FALSE(own.closed_by_client);
    EXPECT_EQ(split_packets(own.sent).size(), 1u) << "nothing but its handshake answer on the client's own connection";
    EXPECT_TRUE(client.ready());
}

// Connection 1 sends a bad banner, so connect_device fails and leaves the client unready.
TEST(Commands, AfterAFailedConnectDeviceEveryCommandRefusesAndNothingIsWritten) {
    // Connection 2 serves the fport_remove that still works.
    ScriptedServer server({.connections = {{.steps = {record()}},
                                           {.steps = {record(44, "OHOS HDX")}},
                                           {.steps = {record(), expect(2), packet("removed")}}}});
    Loop loop;
    {
        auto client = loop.client(server.addr());
        ASSERT_FALSE(loop.run(client.connect_device("dev")));
        for (const auto& op : OPERATIONS) {
            // Operations that use a temporary connection are skipped here; fport_remove is checked
            // on its own below.
            if (op.where != Where::OwnConnection) continue;
            EXPECT_EQ(text_of(loop.run(run(client, op.op))), "error: Not connected to HDC server") << op.command;
        }
        // The path test comes before the connection test.
        EXPECT_EQ(text_or_error(loop.run(client.file_send("", "b", {}))), "error: Protocol error: Invalid file path");
        EXPECT_EQ(text_or_error(loop.run(client.file_recv("a", std::string(1, '\0'), {}))),
                  "error: Protocol error: Invalid file path");
        // This works while unready because fport_remove is served on connection 2, not on the
        // failed stream.
        EXPECT_EQ(text_or_error(loop.run(client.fport_remove("tcp:1 tcp:2"))), "removed");
        EXPECT_FALSE(client.ready());
    }
    // Connection 1 closes when the client is destroyed at the closing brace above.
    auto report = server.wait_closed(1);
    EXPECT_EQ(report.at(1).sent, "") << "nothing written on the unready stream";
    EXPECT_EQ(split_packets(report.at(2).sent), (Packets{expected_answer(server_record()), "fport rm tcp:1 tcp:2"}));
}

TEST(Commands, ReadFailuresPassThroughUnchanged) {
    // A zero-length packet follows "a" for shell. "dev\xFF" is for wait_for_device, and then the
    // server closes after the hilog command arrives.
    ScriptedServer server({.connections = {{.steps = {record(), expect(2), packet("a"), packet(""), expect(3),
                                                      packet("dev\xFF"), expect(4)},
                                            .end = End::Close}}});
    Loop loop;
    auto client = loop.client(server.addr());
    // The "a" that arrived first is lost: the whole shell result is the error.
    EXPECT_EQ(text_or_error(loop.run(client.shell("x"))), "error: Protocol error: Received zero-length packet");
    // Three valid bytes "dev" come before the lone \xFF, which gives index 3 and a 1-byte
    // ill-formed sequence.
    EXPECT_EQ(text_or_error(loop.run(client.wait_for_device())),
              "error: UTF-8 error: invalid utf-8 sequence of 1 bytes from index 3");
    // The server closes right after receiving the hilog command, so the read meets end of stream.
    EXPECT_EQ(text_or_error(loop.run(client.hilog(std::nullopt))), "error: I/O error: early eof");
    // A stream at its end stays there.
    EXPECT_EQ(loop.next_reply(client), "error: I/O error: early eof");
}

TEST(Shell, LargeOutputArrivesWhole) {
    // 64 << 20 is 67108864 bytes, which is 128 payloads of 523264 bytes plus 131072 bytes, so the
    // output spans many packets of the maximum size.
    constexpr std::size_t total = 64u << 20;
    ScriptedServer server(
        {.connections = {{.steps = {record(), expect(2), packets_of(total, 523264, 'a'), packet(EMPTY_REPLY)}}}});
    Loop loop;
    auto client = loop.client(server.addr());
    auto output = loop.run(client.shell("cat big"));
    // On failure the message shows the error, not just a false result.
    ASSERT_TRUE(output) << output.error().to_string();
    EXPECT_EQ(output->size(), total);
    // Every byte is still 'a', so no chunk was dropped, duplicated or replaced.
    EXPECT_EQ(output->view().find_first_not_of('a'), std::string_view::npos);
}

}  // namespace
}  // namespace quillet
