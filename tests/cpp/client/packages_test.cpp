// install and uninstall, end to end against the peer.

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

// One connection on which the server answers the k-th command with `replies[k]`.
std::string one_connection(const std::vector<std::string>& replies) {
    // For example, replies {R0, R1} give a handshake, then expect(2), R0, expect(3), R1, and a
    // hold step that keeps the connection open.
    std::string json = R"({"connections": [[{"handshake": 44})";
    for (std::size_t i = 0; i < replies.size(); ++i) json += ", " + expect(static_cast<int>(i) + 2) + ", " + replies[i];
    return json + R"(, {"hold": true}]]})";
}

// The same case layout as the file transfer tests, but applied to install.
struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::string result;
    // What the next read gets; not looked at once the server has closed (tested on its own).
    std::optional<std::string> next = "after";
};

// Each case installs {"app.hap"} with no flags on its own connection, and connection i serves case
// i.
void run_install_cases(const std::vector<Case>& cases) {
    std::vector<std::vector<std::string>> scripts;
    for (const auto& c : cases) scripts.push_back(c.steps);
    Peer peer(scenario(scripts));
    Loop loop;
    const std::vector<std::string> packages{"app.hap"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        {
            auto client = loop.client(peer.addr());
            EXPECT_EQ(text_or_error(loop.run(client.install(packages, false, false))), c.result) << c.name;
            if (c.next) {
                EXPECT_EQ(next_reply(loop, client), *c.next) << c.name;
            }
        }
        EXPECT_EQ(commands_sent(peer, i), Packets{"install app.hap"}) << c.name;
    }
}

// -r comes before -s, then the packages are joined by single spaces with no quoting. An empty list
// leaves a trailing space, and an empty name between two others gives two spaces, so {""} sends
// the same bytes as {}.
TEST(Install, CommandBytesForEveryFlagAndList) {
    const struct {
        std::vector<std::string> packages;
        bool replace;
        bool shared;
        const char* wire;
    } cases[] = {
        {{"app.hap"}, false, false, "install app.hap"},
        {{"app.hap"}, true, false, "install -r app.hap"},
        {{"app.hap"}, false, true, "install -s app.hap"},
        {{"app.hap"}, true, true, "install -r -s app.hap"},
        {{"a.hap", "dir with blank/b.hsp", "c.hap"}, false, false, "install a.hap dir with blank/b.hsp c.hap"},
        {{"a.hap", "", "b.hap"}, true, false, "install -r a.hap  b.hap"},
        {{}, false, false, "install "},
        {{}, true, false, "install -r "},
        {{}, true, true, "install -r -s "},
        {{""}, false, false, "install "},
    };
    // Every command is answered by an EMPTY reply, so each install returns "".
    std::vector<std::string> replies(std::size(cases), EMPTY);
    Peer peer(one_connection(replies));
    Loop loop;
    {
        auto client = loop.client(peer.addr());
        // All ten installs share one connection, so sent[i] is the command of case i.
        for (const auto& c : cases)
            EXPECT_EQ(text_or_error(loop.run(client.install(c.packages, c.replace, c.shared))), "") << c.wire;
    }
    auto sent = commands_sent(peer, 0);
    ASSERT_EQ(sent.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(sent[i], cases[i].wire);
}

TEST(Install, EndMarkersEndTheReadingWithoutAFurtherRead) {
    // Long enough never to pass here; short enough that a wrong loop fails quickly.
    ShortTimeout idle(TimeoutName::InstallIdle, milliseconds(2000));
    // "Success" or "success" and "Fail" or "fail" end the reading when found inside one reply, but
    // capitals such as "SUCCESS" and "FAIL" do not. A marker split across two replies is not seen,
    // so the EMPTY reply has to end the reading. A reply holding only a code counts as empty.
    run_install_cases({
        {"Success", {reply("Success")}, "Success"},
        {"success inside a sentence", {reply("[Info] "), reply("install bundle successfully.")},
         "[Info] install bundle successfully."},
        {"Fail begins a word", {reply("Failure[INSTALL_FAILED_X]")}, "Failure[INSTALL_FAILED_X]"},
        {"fail", {reply("msg:failed to install")}, "msg:failed to install"},
        {"marker after a code", {reply("\xE9\x03" "AppMod finish, Success")}, "AppMod finish, Success"},
        {"capitals end nothing", {reply("SUCCESS FAIL"), reply("done"), EMPTY}, "SUCCESS FAILdone"},
        {"a marker split across two replies", {reply("Succ"), reply("ess"), EMPTY}, "Success"},
        {"an empty reply ends", {reply("a"), reply("b"), EMPTY}, "ab"},
        {"an empty first reply", {EMPTY}, ""},
        {"a code alone is an empty reply", {reply("a"), reply("\xB8\x0B")}, "a"},
    });
}

TEST(Install, IdleDeadlineAndReadFailures) {
    // 200 ms is shorter than the 0.4 s SILENCE step.
    ShortTimeout idle(TimeoutName::InstallIdle, milliseconds(200));
    // Unlike file transfer, silence from the start is not an error here: install returns the text
    // gathered so far, possibly "". Protocol, UTF-8 and I/O errors still fail the call and drop
    // that text.
    run_install_cases({
        {"silent from the start", {SILENCE}, ""},
        {"silent after a reply", {reply("partial"), SILENCE}, "partial"},
        {"zero-length after a reply", {reply("a"), ZERO_LENGTH}, "error: Protocol error: Received zero-length packet"},
        {"invalid text after a reply", {reply("a"), reply("\xFF")},
         "error: UTF-8 error: invalid utf-8 sequence of 1 bytes from index 0"},
        {"close after a reply", {reply("a"), CLOSE}, "error: I/O error: early eof", std::nullopt},
    });
}

// uninstall reads a single reply, strips a leading code, and checks for no markers. The "later i"
// packet proves that nothing more was read. -k comes before -s, and an empty package name leaves a
// trailing space.
TEST(Uninstall, CommandBytesAndOneReplyReturnedAsIs) {
    const struct {
        const char* package;
        bool keep_data;
        bool shared;
        const char* wire;
        std::string payload;
        const char* result;
    } cases[] = {
        {"com.example.app", false, false, "uninstall com.example.app", "Success", "Success"},
        {"com.example.app", true, false, "uninstall -k com.example.app", "Failure[DELETE_FAILED]", "Failure[DELETE_FAILED]"},
        {"com.example.app", true, true, "uninstall -k -s com.example.app", "\xE9\x03" "ok", "ok"},
        {"com.example.app", false, true, "uninstall -s com.example.app", std::string("\0\0", 2), ""},
        {"", false, false, "uninstall ", "x", "x"},
        {"", true, false, "uninstall -k ", "y", "y"},
    };
    // Each reply is followed by a second packet, which the next read must get.
    std::vector<std::string> replies;
    // After each reply comes a "later i" packet, which the next read must get.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        replies.push_back(reply(cases[i].payload) + ", " + reply("later " + std::to_string(i)));
    Peer peer(one_connection(replies));
    Loop loop;
    {
        auto client = loop.client(peer.addr());
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const auto& c = cases[i];
            // The fourth payload is two NUL bytes and the result is "", so those two bytes are
            // taken as a code and stripped.
            EXPECT_EQ(text_or_error(loop.run(client.uninstall(c.package, c.keep_data, c.shared))), c.result) << c.wire;
            EXPECT_EQ(next_reply(loop, client), "later " + std::to_string(i)) << c.wire;
        }
    }
    auto sent = commands_sent(peer, 0);
    ASSERT_EQ(sent.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(sent[i], cases[i].wire);
}

// After a failed connect_device, install (with any flags, even an empty list) and uninstall all
// refuse without writing anything.
TEST(Packages, NotConnectedAfterAFailedConnectDeviceAndNothingWritten) {
    Peer peer(R"({"connections": [[{"handshake": 44}], [{"handshake": 44, "banner_hex": "4f484f5320484458"}]]})");
    Loop loop;
    {
        auto client = loop.client(peer.addr());
        ASSERT_FALSE(loop.run(client.connect_device("dev")));
        const std::vector<std::string> packages{"app.hap"};
        EXPECT_EQ(text_or_error(loop.run(client.install(packages, true, true))), "error: Not connected to HDC server");
        EXPECT_EQ(text_or_error(loop.run(client.install({}, false, false))), "error: Not connected to HDC server");
        EXPECT_EQ(text_or_error(loop.run(client.uninstall("com.example.app", true, false))),
                  "error: Not connected to HDC server");
    }
    EXPECT_EQ(peer.wait_closed(1).connections.at(1).received, "");
}

}  // namespace
}  // namespace quillet
