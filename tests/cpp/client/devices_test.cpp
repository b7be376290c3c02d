// list targets and wait, end to end against the peer.

#include <gtest/gtest.h>

#include <quillet/client/async_hdc_client.hpp>
#include "support/loop.hpp"
#include "support/peer.hpp"
#include "support/command_cases.hpp"
#include "support/steps.hpp"

namespace quillet {
namespace {

using namespace test;
using Lines = std::vector<std::string>;

// Each payload is the single reply on its own connection, and the expected entries give the
// trimming rule: split on "\n", drop the "\r" and whitespace around each line, drop empty lines,
// and drop a leading two-byte code. A "\r" inside a line is kept, the multibyte characters in the
// seventh case are trimmed, and those in the eighth are kept.
TEST(ListTargets, EntriesAreTheTrimmedNonEmptyLinesOfOneReply) {
    const struct {
        std::string payload;
        Lines entries;
    } cases[] = {
        {std::string("\0\0", 2), {}},
        {"\n\r\n \t\v\f\n", {}},
        {"dev1\r\ndev2\r\n", {"dev1", "dev2"}},
        {" \tdev1 \t\n\n \ndev1\nlast", {"dev1", "dev1", "last"}},
        {"two words\n", {"two words"}},
        {"dev1\rdev2\n", {"dev1\rdev2"}},
        {"\xC2\xA0" "dev1\xE3\x80\x80\n", {"dev1"}},
        {"\xE2\x80\x8B" "dev1\xEF\xBB\xBF", {"\xE2\x80\x8B" "dev1\xEF\xBB\xBF"}},
        {"[Empty]", {"[Empty]"}},
        {"\xE9\x03" "dev1\n", {"dev1"}},
    };
    std::vector<std::vector<std::string>> scripts;
    // One script per case, each with one reply, so connection i serves case i.
    for (const auto& c : cases) scripts.push_back({reply(c.payload)});
    Peer peer(scenario(scripts));
    Loop loop;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        std::string label = ::testing::PrintToString(c.payload);
        {
            // The client lives in an inner scope so that it is gone before commands_sent inspects
            // connection i.
            auto client = loop.client(peer.addr());
            auto entries = loop.run(client.list_targets());
            ASSERT_TRUE(entries) << label << ": " << entries.error().to_string();
            EXPECT_EQ(*entries, c.entries) << label;
            // The trailing "after" must still be unread, so list_targets read exactly one reply.
            EXPECT_EQ(next_reply(loop, client), "after") << label;
        }
        // Each connection got exactly one command.
        EXPECT_EQ(commands_sent(peer, i), Lines{"list targets"}) << label;
    }
}

// The cases fit this rule: take the piece after the first "is" up to the next one, trimmed, or the
// whole text when there is no "is". "a is b is c" gives "b", and "This is X" splits at the "is"
// inside "This", leaving a blank piece.
TEST(WaitForDevice, PieceAroundTheSeparatorOfOneReply) {
    const std::pair<std::string, std::string> cases[] = {
        {"QZX0917 \r\n", "QZX0917"},
        {"device is  QZX0917 \n", "QZX0917"},
        {"a is b is c", "b"},
        {"This is X", ""},
        {std::string("\0\0", 2), ""},
        {"\xE9\x03" "device is QZX", "QZX"},
    };
    std::vector<std::vector<std::string>> scripts;
    // As with list_targets, one reply per connection, in case order.
    for (const auto& c : cases) scripts.push_back({reply(c.first)});
    Peer peer(scenario(scripts));
    Loop loop;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& [payload, piece] = cases[i];
        std::string label = ::testing::PrintToString(payload);
        {
            auto client = loop.client(peer.addr());
            EXPECT_EQ(text_or_error(loop.run(client.wait_for_device())), piece) << label;
            EXPECT_EQ(next_reply(loop, client), "after") << label;
        }
        EXPECT_EQ(commands_sent(peer, i), Lines{"wait"}) << label;
    }
}

// A failure while reading the reply reaches the caller as the same error, for both list_targets
// and wait_for_device.
TEST(DeviceCommands, ReadFailuresPassThroughUnchanged) {
    const std::pair<std::string, std::string> cases[] = {
        {CLOSE, "I/O error: early eof"},
        {ZERO_LENGTH, "Protocol error: Received zero-length packet"},
        {reply("dev\xFF"), "UTF-8 error: invalid utf-8 sequence of 1 bytes from index 3"},
    };
    std::vector<std::vector<std::string>> scripts;
    for (const auto& c : cases) {
        scripts.push_back({c.first});
        // A second copy of the step, because each case opens two connections: one for the lister
        // and one for the waiter.
        scripts.push_back({c.first});
    }
    Peer peer(scenario(scripts));
    Loop loop;
    for (const auto& [step, text] : cases) {
        auto lister = loop.client(peer.addr());
        auto entries = loop.run(lister.list_targets());
        ASSERT_FALSE(entries) << step;
        EXPECT_EQ(entries.error().to_string(), text) << step;
        auto waiter = loop.client(peer.addr());
        // wait_for_device reports the same message as an error result, so text_or_error adds its
        // "error: " prefix.
        EXPECT_EQ(text_or_error(loop.run(waiter.wait_for_device())), "error: " + text) << step;
    }
}

TEST(DeviceCommands, NotConnectedAfterAFailedConnectDeviceAndNothingWritten) {
    // Connection 0 handshakes normally, and connection 1 answers with a different banner so that
    // connect_device fails.
    Peer peer(R"({"connections": [[{"handshake": 44}], [{"handshake": 44, "banner_hex": "4f484f5320484458"}]]})");
    Loop loop;
    {
        auto client = loop.client(peer.addr());
        // After connect_device fails, the client is not connected and later commands fail without
        // writing anything.
        ASSERT_FALSE(loop.run(client.connect_device("dev")));
        auto entries = loop.run(client.list_targets());
        ASSERT_FALSE(entries);
        EXPECT_EQ(entries.error().to_string(), "Not connected to HDC server");
        EXPECT_EQ(text_or_error(loop.run(client.wait_for_device())), "error: Not connected to HDC server");
    }
    // Waits for connection 1 to close, then checks that the failed client sent no bytes on it.
    EXPECT_EQ(peer.wait_closed(1).connections.at(1).received, "");
}

}  // namespace
}  // namespace quillet
