// shell and hilog, end to end against the peer: command bytes, the read loops, the
// shell's probe read and the idle deadlines.

#include <gtest/gtest.h>

#include <thread>

#include <quillet/client/async_hdc_client.hpp>
#include "support/loop.hpp"
#include "support/peer.hpp"
#include "support/command_cases.hpp"
#include "support/steps.hpp"

namespace quillet {
namespace {

using namespace test;
using Packets = std::vector<std::string>;

// The UTF-8 bytes of U+FFFD, which the cases below expect wherever a probe reply holds a byte that
// is not valid UTF-8.
const std::string REPLACEMENT = "\xEF\xBF\xBD";

// One scripted connection: name labels failures, steps are the peer's replies and pauses for it,
// and result is what text_or_error gives for the operation.
struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::string result;
    // What the next read gets; not looked at once the server has closed (tested on its own).
    std::optional<std::string> next = "after";
};

// Runs one operation per case, each on its own connection, and checks its result, what
// the next read gets and the command sent.
template <class Operation>
void run_cases(const std::vector<Case>& cases, Operation operation, const std::string& command) {
    // One script per case; commands_sent(peer, i) reads the i-th connection, so the cases must run
    // in this order, one connection each.
    std::vector<std::vector<std::string>> scripts;
    for (const auto& c : cases) scripts.push_back(c.steps);
    Peer peer(scenario(scripts));
    Loop loop;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        {
            auto client = loop.client(peer.addr());
            EXPECT_EQ(text_or_error(loop.run(operation(client))), c.result) << c.name;
            // Cases whose server closed carry no next, since a read after the close is tested on
            // its own.
            if (c.next) {
                EXPECT_EQ(next_reply(loop, client), *c.next) << c.name;
            }
        }
        // Exactly one command per connection: neither the probe read nor the read loop writes
        // anything more.
        EXPECT_EQ(commands_sent(peer, i), Packets{command}) << c.name;
    }
}

// All six operations share one connection, and each gets an empty reply at once, so only the bytes
// each one writes are under test.
TEST(ShellLog, CommandBytes) {
    enum class Op { Shell, Hilog };
    const struct {
        Op op;
        std::optional<std::string> argument;
        const char* wire;
    } cases[] = {
        {Op::Shell, "ls -l /data", "shell ls -l /data"},
        {Op::Shell, "", "shell "},
        {Op::Shell, " echo 'a  b'\t\"q\"", "shell  echo 'a  b'\t\"q\""},
        {Op::Hilog, std::nullopt, "hilog"},
        {Op::Hilog, "", "hilog "},
        {Op::Hilog, "-t app -L E", "hilog -t app -L E"},
    };
    std::string steps = R"([{"handshake": 44})";
    // The handshake is the first packet the peer gets, so case i waits for packet i + 2 and then
    // answers with an empty reply: case 0 waits for packet 2, "shell ls -l /data".
    for (std::size_t i = 0; i < std::size(cases); ++i) steps += ", " + expect(static_cast<int>(i) + 2) + ", " + EMPTY;
    // The hold keeps the peer's end open, so the connection ends only when the client leaves its
    // block.
    Peer peer(R"({"connections": [)" + steps + R"(, {"hold": true}]]})");
    Loop loop;
    {
        auto client = loop.client(peer.addr());
        for (const auto& c : cases) {
            // A shell argument is always present; for hilog a nullopt sends "hilog" with no space,
            // while an empty argument still sends "hilog ".
            auto result = c.op == Op::Shell ? loop.run(client.shell(*c.argument))
                                            : loop.run(client.hilog(c.argument ? std::optional<std::string_view>(*c.argument)
                                                                               : std::nullopt));
            EXPECT_EQ(text_or_error(result), "") << c.wire;
        }
    }
    auto packets = split_packets(peer.wait_closed(0).connections.at(0).received);
    // The handshake plus one packet per case: no operation wrote anything else.
    ASSERT_EQ(packets.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(packets[i + 1], cases[i].wire);
}

// A leading two-byte code is dropped, and a reply of the code alone ends the read like an empty
// one. A reply ending in a line feed or NUL (so CR LF counts, a lone CR does not) is followed by a
// probe read: one byte is kept, an invalid one becoming U+FFFD; two bytes add nothing; a longer
// probe loses its first two bytes and the rest is decoded with replacement. Nothing, a zero-length
// packet or a close during the probe ends with the text so far; the same on a main read is an
// error.
TEST(Shell, RepliesAndProbeReads) {
    // Built with an explicit length, since the literal alone would stop at its NUL.
    const std::string nul_end("line\0", 5);
    run_cases(
        {
            {"replies joined until an empty one", {reply("a"), reply("b"), EMPTY}, "ab"},
            {"a code alone is an empty reply", {reply("a"), reply("\xE9\x03")}, "a"},
            {"a code in front is dropped", {reply("\xE9\x03" "out"), EMPTY}, "out"},
            {"NUL inside a reply stays", {reply(std::string("a\0b", 3)), EMPTY}, std::string("a\0b", 3)},
            {"one-byte probe: a line feed", {reply("line\n"), reply("\n"), EMPTY}, "line\n\n"},
            {"one-byte probe: an invalid byte", {reply("line\n"), reply("\xFF"), EMPTY}, "line\n" + REPLACEMENT},
            {"NUL at the end probes too", {reply(nul_end), reply("x"), EMPTY}, nul_end + "x"},
            {"two-byte probe adds nothing", {reply("line\n"), reply("ab"), EMPTY}, "line\n"},
            {"longer probe loses two text bytes", {reply("line\n"), reply("zzrest"), EMPTY}, "line\nrest"},
            {"longer probe loses two invalid bytes", {reply("line\n"), reply("\xFF\xFE" "ok"), EMPTY}, "line\nok"},
            {"longer probe loses a non-code", {reply("line\n"), reply(std::string("\x03\x00ok", 4)), EMPTY}, "line\nok"},
            {"ill-formed probe text replaced", {reply("line\n"), reply("zz\xC3("), EMPTY}, "line\n" + REPLACEMENT + "("},
            {"CR LF probes", {reply("a\r\n"), reply("zzb"), EMPTY}, "a\r\nb"},
            {"CR alone does not probe", {reply("a\r"), reply("zzb"), EMPTY}, "a\rzzb"},
            {"a probe is followed by a main read", {reply("a\n"), reply("zzb\n"), reply("cd"), EMPTY}, "a\nb\ncd"},
            {"zero-length probe ends quietly", {reply("a\n"), ZERO_LENGTH}, "a\n"},
            {"close during the probe ends quietly", {reply("a\n"), CLOSE}, "a\n", std::nullopt},
            {"silent probe ends quietly", {reply("a\n"), sleep_for(0.3)}, "a\n"},
            {"zero-length first reply", {ZERO_LENGTH}, "error: Protocol error: Received zero-length packet"},
            {"zero-length second reply", {reply("a"), ZERO_LENGTH}, "error: Protocol error: Received zero-length packet"},
            {"zero-length after a probe", {reply("a\n"), reply("zzb"), ZERO_LENGTH},
             "error: Protocol error: Received zero-length packet"},
            {"close as the first reply", {CLOSE}, "error: I/O error: early eof", std::nullopt},
            {"close as the second reply", {reply("a"), CLOSE}, "error: I/O error: early eof", std::nullopt},
            {"invalid main reply", {reply("a"), reply("b\xFF")}, "error: UTF-8 error: invalid utf-8 sequence of 1 bytes from index 1"},
        },
        [](AsyncHdcClient& client) { return client.shell("run"); }, "shell run");
}

// The shell's idle deadline is cut to 200 ms here and the peer stays silent for 400 ms; the shell
// then returns what it had, not an error: "a\n" plus the probe "zzb" less two bytes gives "a\nb".
TEST(Shell, IdleDeadlineEndsWithTheTextSoFar) {
    ShortTimeout idle(TimeoutName::ShellIdle, milliseconds(200));
    run_cases(
        {
            {"silent from the start", {sleep_for(0.4)}, ""},
            {"silent after a reply", {reply("partial"), sleep_for(0.4)}, "partial"},
            {"silent after a probe", {reply("a\n"), reply("zzb"), sleep_for(0.4)}, "a\nb"},
        },
        [](AsyncHdcClient& client) { return client.shell("run"); }, "shell run");
}

// Hilog takes its own code bytes and makes no probe read, so "zzy" after "x\n" is kept whole;
// silence before any reply is a timeout error, but after replies it returns them.
TEST(Hilog, RepliesAndIdleDeadline) {
    ShortTimeout idle(TimeoutName::HilogIdle, milliseconds(200));
    run_cases(
        {
            {"empty first reply", {EMPTY}, ""},
            {"a code alone is an empty reply", {reply("x"), reply("\xD0\x07")}, "x"},
            {"replies joined until an empty one", {reply("x"), reply("\xE9\x03" "y"), EMPTY}, "xy"},
            {"no probe read", {reply("x\n"), reply("zzy"), EMPTY}, "x\nzzy"},
            {"silent from the start", {sleep_for(0.4)}, "error: Operation timed out"},
            {"silent after two replies", {reply("x"), reply("y"), sleep_for(0.4)}, "xy"},
            {"zero-length after a reply", {reply("x"), ZERO_LENGTH}, "error: Protocol error: Received zero-length packet"},
            {"close after a reply", {reply("x"), CLOSE}, "error: I/O error: early eof", std::nullopt},
        },
        [](AsyncHdcClient& client) { return client.hilog("-x"); }, "hilog -x");
}

// Hilog gives up at 200 ms while the peer replies at 400 ms; the wait below puts the shell's read
// at about 500 ms, so "late" is already there and the shell takes it as its own output, the peer's
// empty reply to "shell next" then ending it.
TEST(ShellLog, LateReplyIsReadByTheNextOperation) {
    ShortTimeout idle(TimeoutName::HilogIdle, milliseconds(200));
    Peer peer(R"({"connections": [[{"handshake": 44}, {"expect": 2}, {"sleep": 0.4}, )" + reply("late") + ", " +
              expect(3) + ", " + EMPTY + R"(, {"hold": true}]]})");
    Loop loop;
    {
        auto client = loop.client(peer.addr());
        EXPECT_EQ(text_or_error(loop.run(client.hilog(std::nullopt))), "error: Operation timed out");
        std::this_thread::sleep_for(milliseconds(300));  // the late reply is waiting by now
        EXPECT_EQ(text_or_error(loop.run(client.shell("next"))), "late");
    }
    auto packets = split_packets(peer.wait_closed(0).connections.at(0).received);
    // Past the handshake only the two commands: the timed-out hilog wrote nothing more.
    EXPECT_EQ(Packets(packets.begin() + 1, packets.end()), (Packets{"hilog", "shell next"}));
}

TEST(Shell, AfterAnEarlyEofTheNextReadFailsTheSameWay) {
    // The close arrives while the shell's read is waiting; a stream at its end stays there.
    Peer peer(R"({"connections": [[{"handshake": 44}, {"expect": 2}, {"sleep": 0.1}, {"close": true}]]})");
    Loop loop;
    auto client = loop.client(peer.addr());
    EXPECT_EQ(text_or_error(loop.run(client.shell("run"))), "error: I/O error: early eof");
    EXPECT_EQ(next_reply(loop, client), "error: I/O error: early eof");
}

TEST(Shell, LargeOutputArrivesWhole) {
    // 64 MiB, 67,108,864 bytes; in chunks of 523,264 bytes that is 128 full chunks and a last one
    // of 131,072 bytes, with the empty reply after them ending the read.
    constexpr std::size_t total = 64u << 20;
    Peer peer(R"({"connections": [[{"handshake": 44}, {"expect": 2},
        {"bulk": {"total": )" + std::to_string(total) + R"(, "chunk": 523264, "byte": 97}}, )" + EMPTY +
              R"(, {"hold": true}]]})");
    Loop loop;
    auto client = loop.client(peer.addr());
    auto output = loop.run(client.shell("cat big"));
    ASSERT_TRUE(output) << output.error().to_string();
    EXPECT_EQ(output->size(), total);
    // Every byte is 'a', the peer's byte 97, so no byte was altered, replaced or dropped where the
    // replies were joined.
    EXPECT_EQ(output->view().find_first_not_of('a'), std::string_view::npos);
}

// The real deadlines, once each.
TEST(Shell, SilentServerEndsWithAnEmptyTextAfterFiveSeconds) {
    // The peer never replies; the real shell idle deadline ends the read with an empty text and no
    // error, and the elapsed time shows the whole SHELL_IDLE_TIMEOUT was waited.
    Peer peer(R"({"connections": [[{"handshake": 44}, {"hold": true}]]})");
    Loop loop;
    auto client = loop.client(peer.addr());
    auto started = Clock::now();
    EXPECT_EQ(text_or_error(loop.run(client.shell("sleep 60"))), "");
    EXPECT_GE(Clock::now() - started, SHELL_IDLE_TIMEOUT);
}

// Under the same silence hilog fails with a timeout instead of returning an empty text.
TEST(Hilog, SilentServerTimesOutAfterFiveSeconds) {
    Peer peer(R"({"connections": [[{"handshake": 44}, {"hold": true}]]})");
    Loop loop;
    auto client = loop.client(peer.addr());
    auto started = Clock::now();
    EXPECT_EQ(text_or_error(loop.run(client.hilog(std::nullopt))), "error: Operation timed out");
    EXPECT_GE(Clock::now() - started, HILOG_IDLE_TIMEOUT);
}

TEST(ShellLog, NotConnectedAfterAFailedConnectDeviceAndNothingWritten) {
    Peer peer(R"({"connections": [[{"handshake": 44}], [{"handshake": 44, "banner_hex": "4f484f5320484458"}]]})");
    Loop loop;
    {
        auto client = loop.client(peer.addr());
        // After connect_device fails, shell and hilog, with or without an argument, all give the
        // not-connected error.
        ASSERT_FALSE(loop.run(client.connect_device("dev")));
        EXPECT_EQ(text_or_error(loop.run(client.shell("ls"))), "error: Not connected to HDC server");
        EXPECT_EQ(text_or_error(loop.run(client.hilog(std::nullopt))), "error: Not connected to HDC server");
        EXPECT_EQ(text_or_error(loop.run(client.hilog(""))), "error: Not connected to HDC server");
    }
    // The peer's second connection received no bytes at all, so each refusal came before any
    // write.
    EXPECT_EQ(peer.wait_closed(1).connections.at(1).received, "");
}

}  // namespace
}  // namespace quillet
