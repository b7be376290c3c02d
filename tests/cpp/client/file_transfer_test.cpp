// file send and file recv, end to end against the peer.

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

// Sleeps 0.4 s, which is longer than the 200 ms idle deadline in IdleDeadlineAndReadFailures, so a
// transfer waiting on this step times out.
const std::string SILENCE = R"({"sleep": 0.4})";
// A handshake whose banner makes connect_device fail, as used for the unready client in
// PathsAreCheckedBeforeTheConnection.
const std::string BAD_BANNER = R"({"handshake": 44, "banner_hex": "4f484f5320484458"})";

// One connection per script, accepted in order: handshake, the command, then `steps`, then
// a trailing "after" that the operation under test must leave for the next read.
enum class Op { Send, Recv };
// The order of rounds in run_cases: all Send cases first, then all Recv cases, matching the order
// of the scripts.
const Op BOTH[] = {Op::Send, Op::Recv};

// file_send takes the local path first, file_recv the remote one.
Task<Result<TextBuffer>> transfer(AsyncHdcClient& client, Op op, std::string_view first, std::string_view second,
                                  TransferOptions options = {}) {
    // Both calls return the same result type, so each case runs through one code path for either
    // operation.
    return op == Op::Send ? client.file_send(first, second, options) : client.file_recv(first, second, options);
}

// Also the command prefix expected on the wire, for example "file send one two".
const char* name_of(Op op) { return op == Op::Send ? "file send" : "file recv"; }

// steps are what the server does after the command, and result is the text_or_error of the
// transfer.
struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::string result;
    // What the next read gets; not looked at once the server has closed (tested on its own).
    std::optional<std::string> next = "after";
};

// Each case once per operation, each run on its own connection.
void run_cases(const std::vector<Case>& cases) {
    // Scripts are laid out round by round, so the script for round r and case k is connection r *
    // cases.size() + k.
    std::vector<std::vector<std::string>> scripts;
    for (std::size_t round = 0; round < std::size(BOTH); ++round)
        for (const auto& c : cases) scripts.push_back(c.steps);
    Peer peer(scenario(scripts));
    Loop loop;
    std::size_t connection = 0;
    // Loops in the same order as the scripts, so the running connection counter matches each
    // case's connection.
    for (Op op : BOTH) {
        for (const auto& c : cases) {
            {
                auto client = loop.client(peer.addr());
                EXPECT_EQ(text_or_error(loop.run(transfer(client, op, "one", "two"))), c.result) << name_of(op) << ": " << c.name;
                // Left empty for cases where the server closed, since there is no further reply to
                // read.
                if (c.next) {
                    EXPECT_EQ(next_reply(loop, client), *c.next) << name_of(op) << ": " << c.name;
                }
            }
            // Every run writes one command with the fixed paths "one" and "two".
            EXPECT_EQ(commands_sent(peer, connection++), Packets{std::string(name_of(op)) + " one two"}) << c.name;
        }
    }
}

// The 16 cases cover every combination of the four flags. Flags always come in the order -a,
// -sync, -z, -m, all before the two paths, for both send and recv.
TEST(FileTransfer, CommandBytesForEveryFlagCombination) {
    // Options built field by field: hold_timestamp, sync_mode, compress, mode_sync.
    const struct {
        TransferOptions options;
        const char* send;
        const char* recv;
    } cases[] = {
        {{false, false, false, false}, "file send local.txt /data/r.txt", "file recv /data/r.txt local.txt"},
        {{true, false, false, false}, "file send -a local.txt /data/r.txt", "file recv -a /data/r.txt local.txt"},
        {{false, true, false, false}, "file send -sync local.txt /data/r.txt", "file recv -sync /data/r.txt local.txt"},
        {{true, true, false, false}, "file send -a -sync local.txt /data/r.txt", "file recv -a -sync /data/r.txt local.txt"},
        {{false, false, true, false}, "file send -z local.txt /data/r.txt", "file recv -z /data/r.txt local.txt"},
        {{true, false, true, false}, "file send -a -z local.txt /data/r.txt", "file recv -a -z /data/r.txt local.txt"},
        {{false, true, true, false}, "file send -sync -z local.txt /data/r.txt", "file recv -sync -z /data/r.txt local.txt"},
        {{true, true, true, false}, "file send -a -sync -z local.txt /data/r.txt",
         "file recv -a -sync -z /data/r.txt local.txt"},
        {{false, false, false, true}, "file send -m local.txt /data/r.txt", "file recv -m /data/r.txt local.txt"},
        {{true, false, false, true}, "file send -a -m local.txt /data/r.txt", "file recv -a -m /data/r.txt local.txt"},
        {{false, true, false, true}, "file send -sync -m local.txt /data/r.txt", "file recv -sync -m /data/r.txt local.txt"},
        {{true, true, false, true}, "file send -a -sync -m local.txt /data/r.txt",
         "file recv -a -sync -m /data/r.txt local.txt"},
        {{false, false, true, true}, "file send -z -m local.txt /data/r.txt", "file recv -z -m /data/r.txt local.txt"},
        {{true, false, true, true}, "file send -a -z -m local.txt /data/r.txt", "file recv -a -z -m /data/r.txt local.txt"},
        {{false, true, true, true}, "file send -sync -z -m local.txt /data/r.txt",
         "file recv -sync -z -m /data/r.txt local.txt"},
        {{true, true, true, true}, "file send -a -sync -z -m local.txt /data/r.txt",
         "file recv -a -sync -z -m /data/r.txt local.txt"},
    };
    // One connection serves all 32 calls in turn. After the handshake, each call gets an expect
    // step, numbered from 2 upward, followed by an EMPTY reply.
    std::string steps = R"([{"handshake": 44})";
    for (std::size_t i = 0; i < 2 * std::size(cases); ++i) steps += ", " + expect(static_cast<int>(i) + 2) + ", " + EMPTY;
    // The hold step keeps the connection open after the last reply.
    Peer peer(R"({"connections": [)" + steps + R"(, {"hold": true}]]})");
    Loop loop;
    {
        auto client = loop.client(peer.addr());
        for (const auto& c : cases) {
            // The EMPTY reply ends each transfer with no text, so the result is "".
            EXPECT_EQ(text_or_error(loop.run(client.file_send("local.txt", "/data/r.txt", c.options))), "") << c.send;
            EXPECT_EQ(text_or_error(loop.run(client.file_recv("/data/r.txt", "local.txt", c.options))), "") << c.recv;
        }
    }
    auto sent = commands_sent(peer, 0);
    // Send and recv alternate, so case i's commands are sent[2i] and sent[2i+1].
    ASSERT_EQ(sent.size(), 2 * std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(sent[2 * i], cases[i].send);
        EXPECT_EQ(sent[2 * i + 1], cases[i].recv);
    }
}

TEST(FileTransfer, EndMarkersEndTheReadingWithoutAFurtherRead) {
    // Long enough never to pass here; short enough that a wrong loop fails quickly.
    ShortTimeout idle(TimeoutName::TransferIdle, milliseconds(2000));
    // Markers are matched within a single reply, not across the joined text. In the split cases
    // only the EMPTY reply ends the reading; if it were left unread, the next read would get it
    // instead of "after". Only the exact-case "FileTransfer finish", "Transfer finish" and
    // "[Fail]", or a lowercase "fail", end the reading.
    run_cases({
        {"FileTransfer finish after progress", {reply("10%"), reply("FileTransfer finish")}, "10%FileTransfer finish"},
        {"Transfer finish", {reply("Transfer finish, size:12")}, "Transfer finish, size:12"},
        {"[Fail]", {reply("[Fail]Error opening file: no such file or directory")},
         "[Fail]Error opening file: no such file or directory"},
        {"fail", {reply("Transfer failed")}, "Transfer failed"},
        {"marker after a code", {reply("\xE9\x03" "FileTransfer finish")}, "FileTransfer finish"},
        {"other cases end nothing", {reply("Failed"), reply("FAIL"), reply("Success"), EMPTY}, "FailedFAILSuccess"},
        {"Transfer finish split", {reply("Transfer fin"), reply("ish"), EMPTY}, "Transfer finish"},
        {"[Fail] split", {reply("[Fai"), reply("l]"), EMPTY}, "[Fail]"},
        {"an empty first reply", {EMPTY}, ""},
        {"a code alone is an empty reply", {reply("10%"), reply("\xE9\x03")}, "10%"},
    });
}

TEST(FileTransfer, IdleDeadlineAndReadFailures) {
    // 200 ms is shorter than the 0.4 s SILENCE step.
    ShortTimeout idle(TimeoutName::TransferIdle, milliseconds(200));
    // Silence before any text is a timeout error, while silence after progress returns the text
    // gathered so far. A zero-length packet is an error even after progress, and the text gathered
    // before it is not returned.
    run_cases({
        {"silent from the start", {SILENCE}, "error: Operation timed out"},
        {"silent after progress", {reply("10%"), reply("20%"), SILENCE}, "10%20%"},
        {"zero-length after progress", {reply("10%"), ZERO_LENGTH}, "error: Protocol error: Received zero-length packet"},
        {"close after progress", {reply("10%"), CLOSE}, "error: I/O error: early eof", std::nullopt},
    });
}

// Every refused pair has an empty path or a NUL byte somewhere in a path. Both the ready and the
// unready client get the same path error, so paths are checked before the connection state.
TEST(FileTransfer, PathsAreCheckedBeforeTheConnection) {
    const std::pair<std::string, std::string> refused[] = {
        {"", "r"},
        {"l", ""},
        {"", ""},
        {std::string("\0l", 2), "r"},
        {"l", std::string("a\0b", 3)},
        {std::string("l\0", 2), "r"},
        {"l", std::string(1, '\0')},
    };
    // Connection 0 serves the ready client; 1 and 2 make the one whose connect_device failed.
    Peer peer(R"({"connections": [[{"handshake": 44}, {"expect": 2}, )" + EMPTY + ", " + expect(3) + ", " + EMPTY +
              R"(, {"hold": true}], [{"handshake": 44}], [)" + BAD_BANNER + "]]}");
    Loop loop;
    {
        auto ready = loop.client(peer.addr());
        auto unready = loop.client(peer.addr());
        // Opens connection 2, which fails on its banner, and leaves unready without a usable
        // connection.
        ASSERT_FALSE(loop.run(unready.connect_device("dev")));
        for (Op op : BOTH) {
            for (const auto& [first, second] : refused) {
                std::string label = std::string(name_of(op)) + " " + ::testing::PrintToString(first) + " " +
                                    ::testing::PrintToString(second);
                EXPECT_EQ(text_or_error(loop.run(transfer(ready, op, first, second))),
                          "error: Protocol error: Invalid file path") << label;
                EXPECT_EQ(text_or_error(loop.run(transfer(unready, op, first, second))),
                          "error: Protocol error: Invalid file path") << label;
            }
            // One character is a path; the unready client then fails on its connection.
            EXPECT_EQ(text_or_error(loop.run(transfer(unready, op, "a", "b"))), "error: Not connected to HDC server");
            // The ready client gets the EMPTY reply, so its transfer returns "".
            EXPECT_EQ(text_or_error(loop.run(transfer(ready, op, "a", "b"))), "");
        }
    }
    // Only the two "a b" commands reached the wire; none of the refused calls wrote anything.
    EXPECT_EQ(commands_sent(peer, 0), (Packets{"file send a b", "file recv a b"}));
    // The unready client's connection stayed silent.
    EXPECT_EQ(peer.wait_closed(2).connections.at(2).received, "");
}

}  // namespace
}  // namespace quillet
