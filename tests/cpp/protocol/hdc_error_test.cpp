/*
 * Checks the text of every HdcError kind: I/O errors built from a message or an OS number, and
 * protocol, connection, banner, buffer, timeout and UTF-8 errors. Each kind starts with its own
 * label. Invalid banners print their 12 bytes as bracketed decimals, and UTF-8 errors give the bad
 * sequence's length and index, or call it incomplete when no length is given.
 */
#include <quillet/hdc_error.hpp>

#include <gtest/gtest.h>

#include <cerrno>

namespace quillet {
namespace {

TEST(HdcErrorText, EveryKind) {
    // Each error is paired with its full expected text.
    struct Case {
        HdcError error;
        const char* text;
    } cases[] = {
        {HdcError::io("early eof"), "I/O error: early eof"},
        {HdcError::io("write zero"), "I/O error: write zero"},
        {HdcError::os(ECONNREFUSED), "I/O error: Connection refused (os error 111)"},
        {HdcError::protocol("Received zero-length packet"), "Protocol error: Received zero-length packet"},
        {HdcError::protocol(""), "Protocol error: "},
        {HdcError::NotConnected{}, "Not connected to HDC server"},
        {HdcError::InvalidBanner{{79, 72, 79, 83, 32, 72, 68, 88, 0, 0, 0, 0}},
         "Invalid banner: expected 'OHOS HDC', got [79, 72, 79, 83, 32, 72, 68, 88, 0, 0, 0, 0]"},
        {HdcError::InvalidBanner{{255, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
         "Invalid banner: expected 'OHOS HDC', got [255, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]"},
        {HdcError::Buffer{"Data size 523265 exceeds maximum packet size 523264"},
         "Buffer error: Data size 523265 exceeds maximum packet size 523264"},
        {HdcError::Timeout{}, "Operation timed out"},
        {HdcError::Utf8{"\xFF", 0, 1}, "UTF-8 error: invalid utf-8 sequence of 1 bytes from index 0"},
        {HdcError::Utf8{"ab\xF0\x9F\x41", 2, 2}, "UTF-8 error: invalid utf-8 sequence of 2 bytes from index 2"},
        {HdcError::Utf8{"\xE4\xB8", 0, std::nullopt}, "UTF-8 error: incomplete utf-8 byte sequence from index 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

// An OS error's text is the platform message between the "I/O error: " prefix and the number
// suffix. Only both ends are checked, so the message itself is not fixed here.
TEST(HdcErrorText, OsErrorAlwaysEndsWithItsNumber) {
    for (int number : {1, EPIPE, ETIMEDOUT, 4095}) {
        std::string text = HdcError::os(number).to_string();
        std::string suffix = " (os error " + std::to_string(number) + ")";
        // The size check keeps substr from being handed a start past the end of the text.
        ASSERT_GE(text.size(), suffix.size());
        EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix) << text;
        EXPECT_TRUE(text.starts_with("I/O error: ")) << text;
    }
}

}  // namespace
}  // namespace quillet
