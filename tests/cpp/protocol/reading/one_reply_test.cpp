// The one-reply commands: list targets, wait, fport, rport, fport rm and uninstall read one
// reply without a deadline, and each command's rule turns it into the result.

#include "protocol/reading/one_reply.hpp"

#include <gtest/gtest.h>

#include <quillet/internal_fault.hpp>
#include "protocol/reading/devices_reading.hpp"
#include "protocol/reading/port_mapping_reading.hpp"

#include "protocol/reading/script.hpp"

namespace quillet {
namespace {

using namespace test;
using Lines = std::vector<std::string>;

TEST(ReadOneReply, OneReplyWithoutADeadlineOrTheReadsError) {
    const struct {
        Event event;
        std::string result;
    } cases[] = {
        {reply("Forwardport result:OK"), "Forwardport result:OK"},
        {reply("[Fail]TCP Port listen failed"), "[Fail]TCP Port listen failed"},  // returned unjudged
        {reply(""), ""},
        {EARLY_EOF, "error: I/O error: early eof"},
        {ZERO_LENGTH, "error: Protocol error: Received zero-length packet"},
        {error(HdcError::Utf8{"dev\xFF", 3, 1}), "error: UTF-8 error: invalid utf-8 sequence of 1 bytes from index 3"},
        {error(HdcError::NotConnected{}), "error: Not connected to HDC server"},
    };
    for (const auto& c : cases) {
        ReadOneReply<TextBuffer> reading(&reply_as_is);
        play(reading, read_reply(std::nullopt), {{c.event, done()}}, c.result.c_str());
        EXPECT_EQ(outcome(std::move(reading).result()), c.result);
    }
}

TEST(ReadOneReply, ARawPacketOrADeadlineWasNeverAskedFor) {
    ReadOneReply<TextBuffer> reading(&reply_as_is);
    reading.start();
    EXPECT_THROW(reading.on_deadline(), InternalFault);
    EXPECT_THROW(reading.on_raw("x"), InternalFault);
}

TEST(ListTargetsReply, TheTrimmedNonEmptyLines) {
    const std::pair<std::string, Lines> cases[] = {
        {"", {}},
        {"\n\r\n \t\v\f\n", {}},
        {"dev1\r\ndev2\r\n", {"dev1", "dev2"}},
        {" \tdev1 \t\n\n \ndev1\nlast", {"dev1", "dev1", "last"}},
        {"two words\n", {"two words"}},
        {"dev1\rdev2\n", {"dev1\rdev2"}},
        {"[Empty]", {"[Empty]"}},
    };
    for (const auto& [text, lines] : cases) {
        ReadOneReply<std::vector<std::string>> reading(&list_targets_reply);
        play(reading, read_reply(std::nullopt), {{reply(text), done()}}, text.c_str());
        auto result = std::move(reading).result();
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, lines) << testing::PrintToString(text);
    }
    ReadOneReply<std::vector<std::string>> failing(&list_targets_reply);
    failing.start();
    failing.on_error(HdcError::io("early eof"));
    EXPECT_EQ(std::move(failing).result().error().to_string(), "I/O error: early eof");
}

TEST(WaitForDeviceReply, ThePieceAroundTheSeparator) {
    const std::pair<std::string, std::string> cases[] = {
        {"QZX0917 \r\n", "QZX0917"},
        {"device is  QZX0917 \n", "QZX0917"},
        {"a is b is c", "b"},
        {"This is X", ""},
        {"", ""},
    };
    for (const auto& [text, piece] : cases) {
        ReadOneReply<TextBuffer> reading(&wait_for_device_reply);
        play(reading, read_reply(std::nullopt), {{reply(text), done()}}, text.c_str());
        EXPECT_EQ(outcome(std::move(reading).result()), piece) << testing::PrintToString(text);
    }
}

TEST(FportRemoveReply, AReplyBeginningWithFailIsRefused) {
    const std::pair<std::string, std::string> cases[] = {
        {"Remove forward ruler success, ruler:tcp:80 tcp:8080", "Remove forward ruler success, ruler:tcp:80 tcp:8080"},
        {"[Fail]", "error: Protocol error: [Fail]"},
        {"[Fail]Remove forward ruler failed", "error: Protocol error: [Fail]Remove forward ruler failed"},
        {"[fail]x", "[fail]x"},
        {" [Fail]", " [Fail]"},
        {"[Fai", "[Fai"},
        {"", ""},
    };
    for (const auto& [text, result] : cases) {
        ReadOneReply<TextBuffer> reading(&fport_remove_reply);
        play(reading, read_reply(std::nullopt), {{reply(text), done()}}, text.c_str());
        EXPECT_EQ(outcome(std::move(reading).result()), result);
    }
}

}  // namespace
}  // namespace quillet
