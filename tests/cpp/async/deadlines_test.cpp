// The idle deadlines over a real socket, each once with its timeout shortened, and the
// real five seconds of shell and hilog.

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <quillet/async_hdc_client.hpp>

#include "support/command_cases.hpp"
#include "support/loop.hpp"
#include "support/peer.hpp"
#include "support/steps.hpp"

namespace quillet {
namespace {

using namespace test;
using Packets = std::vector<std::string>;

TEST(Deadlines, EachIdleDeadlineOnceWithItsTimeoutShortened) {
    const struct {
        const char* name;
        TimeoutName timeout;
        std::vector<std::string> steps;
        std::function<Task<Result<TextBuffer>>(AsyncHdcClient&)> operation;
        std::string result;
    } cases[] = {
        {"shell, silent after a reply",
         TimeoutName::ShellIdle,
         {reply("partial"), SILENCE},
         [](auto& c) { return c.shell("x"); },
         "partial"},
        {"shell, silent probe",
         TimeoutName::ShellIdle,
         {reply("a\n"), SILENCE},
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
         {reply("10%"), SILENCE},
         [](auto& c) { return c.file_recv("r", "l", {}); },
         "10%"},
    };
    std::vector<std::vector<std::string>> scripts;
    for (const auto& c : cases) scripts.push_back(c.steps);
    Peer peer(scenario(scripts));
    Loop loop;
    for (const auto& c : cases) {
        ShortTimeout idle(c.timeout, milliseconds(200));
        auto client = loop.client(peer.addr());
        EXPECT_EQ(text_or_error(loop.run(c.operation(client))), c.result) << c.name;
        // The reply that arrives after the deadline waits for the next read.
        EXPECT_EQ(next_reply(loop, client), "after") << c.name;
    }
}

TEST(Deadlines, ALateReplyIsReadByTheNextOperation) {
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
    EXPECT_EQ(Packets(packets.begin() + 1, packets.end()), (Packets{"hilog", "shell next"}));
}

// The real timeouts, once each.
TEST(Deadlines, SilentServerEndsTheShellWithAnEmptyTextAfterFiveSeconds) {
    Peer peer(R"({"connections": [[{"handshake": 44}, {"hold": true}]]})");
    Loop loop;
    auto client = loop.client(peer.addr());
    auto started = Clock::now();
    EXPECT_EQ(text_or_error(loop.run(client.shell("sleep 60"))), "");
    EXPECT_GE(Clock::now() - started, SHELL_IDLE_TIMEOUT);
}

TEST(Deadlines, SilentServerTimesHilogOutAfterFiveSeconds) {
    Peer peer(R"({"connections": [[{"handshake": 44}, {"hold": true}]]})");
    Loop loop;
    auto client = loop.client(peer.addr());
    auto started = Clock::now();
    EXPECT_EQ(text_or_error(loop.run(client.hilog(std::nullopt))), "error: Operation timed out");
    EXPECT_GE(Clock::now() - started, HILOG_IDLE_TIMEOUT);
}

}  // namespace
}  // namespace quillet
