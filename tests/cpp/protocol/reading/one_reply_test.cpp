// The one-reply algorithm: list targets, wait, fport, rport, fport rm and uninstall read one
// reply without a deadline, and each command's rule (protocol/commands) turns it into the
// result.

#include "protocol/reading/one_reply.hpp"

#include <gtest/gtest.h>

#include <quillet/internal_fault.hpp>

#include "protocol/reading/script.hpp"

namespace quillet {
namespace {

using namespace test;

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

}  // namespace
}  // namespace quillet
