// The idle deadlines over a real socket, each once with its timeout shortened, and the
// real five seconds of shell and hilog.

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <quillet/async_hdc_client.hpp>

#include "support/loop.hpp"
#include "support/scripted_server.hpp"
#include "support/timeout_seam.hpp"

namespace quillet {
namespace {

using namespace test;
using Packets = std::vector<std::string>;

// 400 ms of silence is twice the 200 ms shortened deadlines, so each deadline passes during it.
const fake_hdc::Step SILENCE = pause_for(milliseconds(400));

// For each idle timeout, the case shows whether silence ends the operation with the text gathered
// so far or with a timeout error.
TEST(Deadlines, EachIdleDeadlineOnceWithItsTimeoutShortened) {
    const struct {
        const char* name;
        TimeoutName timeout;
        std::vector<fake_hdc::Step> steps;
        std::function<Task<Result<TextBuffer>>(AsyncHdcClient&)> operation;
        std::string result;
    } cases[] = {
        {"shell, silent after a reply",
         TimeoutName::ShellIdle,
         {packet("partial"), SILENCE},
         [](auto& c) { return c.shell("x"); },
         "partial"},
        {"shell, silent probe",
         TimeoutName::ShellIdle,
         {packet("a\n"), SILENCE},
         [](auto& c) { return c.shell("x"); },
         "a\n"},
        {"hilog, silent from the start",
         TimeoutName::HilogIdle,
         {SILENCE},
         [](auto& c) { return c.hilog("x"); },
         "error: Operation timed out"},
        {"install, silent from the start",
         TimeoutName::InstallIdle,
         {SILENCE},
         [](auto& c) { return c.install({}, false, false); },
         ""},
        {"file send, silent from the start",
         TimeoutName::TransferIdle,
         {SILENCE},
         [](auto& c) { return c.file_send("l", "r", {}); },
         "error: Operation timed out"},
        {"file recv, silent after progress",
         TimeoutName::TransferIdle,
         {packet("10%"), SILENCE},
         [](auto& c) { return c.file_recv("r", "l", {}); },
         "10%"},
    };
    // One connection per case: the handshake, the command, the case's steps, then one
    // reply that the operation must leave for the next read.
    ServerPlan plan;
    for (const auto& c : cases) {
        // Each case gets its own connection, so loop.client below takes them in case order.
        ConnectionPlan& connection = plan.connections.emplace_back(ConnectionPlan{.steps = {record(), expect(2)}});
        connection.steps.insert(connection.steps.end(), c.steps.begin(), c.steps.end());
        // The "after" packet arrives once the silence is over, which shows the operation stopped
        // reading at the deadline and did not consume it.
        connection.steps.push_back(packet("after"));
    }
    ScriptedServer server(std::move(plan));
    Loop loop;
    for (const auto& c : cases) {
        // Only this case's timeout is shortened, and it is set back when the iteration ends.
        ShortTimeout idle(c.timeout, milliseconds(200));
        auto client = loop.client(server.addr());
        EXPECT_EQ(text_or_error(loop.run(c.operation(client))), c.result) << c.name;
        // The reply that arrives after the deadline waits for the next read.
        EXPECT_EQ(loop.next_reply(client), "after") << c.name;
    }
}

TEST(Deadlines, ALateReplyIsReadByTheNextOperation) {
    ShortTimeout idle(TimeoutName::HilogIdle, milliseconds(200));
    ScriptedServer server(
        {.connections = {{.steps = {record(), expect(2), SILENCE, packet("late"), expect(3), packet(EMPTY_REPLY)}}}});
    Loop loop;
    {
        auto client = loop.client(server.addr());
        // Only the hilog deadline is shortened, to 200 ms.
        EXPECT_EQ(text_or_error(loop.run(client.hilog(std::nullopt))), "error: Operation timed out");
        std::this_thread::sleep_for(milliseconds(300));  // the late reply is waiting by now
        // The shell returns the leftover hilog reply, and the EMPTY_REPLY after it ends the shell.
        EXPECT_EQ(text_or_error(loop.run(client.shell("next"))), "late");
    }
    auto packets = split_packets(server.wait_closed(0).at(0).sent);
    // Skipping the handshake answer, the commands sent are the hilog without arguments and then
    // the shell.
    EXPECT_EQ(Packets(packets.begin() + 1, packets.end()), (Packets{"hilog", "shell next"}));
}

// The real timeouts, once each.
TEST(Deadlines, SilentServerEndsTheShellWithAnEmptyTextAfterFiveSeconds) {
    // After the handshake the script has no further steps, so the server never answers the shell.
    ScriptedServer server({.connections = {{.steps = {record()}}}});
    Loop loop;
    auto client = loop.client(server.addr());
    auto started = Clock::now();
    EXPECT_EQ(text_or_error(loop.run(client.shell("sleep 60"))), "");
    // The shell gives up only after the full SHELL_IDLE_TIMEOUT, and then returns empty text, not
    // an error.
    EXPECT_GE(Clock::now() - started, SHELL_IDLE_TIMEOUT);
}

TEST(Deadlines, SilentServerTimesHilogOutAfterFiveSeconds) {
    ScriptedServer server({.connections = {{.steps = {record()}}}});
    Loop loop;
    auto client = loop.client(server.addr());
    auto started = Clock::now();
    // Unlike the shell, hilog reports the silence as a timeout error.
    EXPECT_EQ(text_or_error(loop.run(client.hilog(std::nullopt))), "error: Operation timed out");
    EXPECT_GE(Clock::now() - started, HILOG_IDLE_TIMEOUT);
}

}  // namespace
}  // namespace quillet
