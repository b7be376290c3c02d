// A received payload as reply text: the reply codes and their neighbours, strict UTF-8;
// and what the shell's probe takes of a payload.

#include <quillet/protocol/reply_payload.hpp>

#include <gtest/gtest.h>

namespace quillet {
namespace {

std::string reply_text(const std::string& payload) {
    TextBuffer buffer("collected");
    buffer.append(payload);
    auto length = reply_text_in_place(buffer, 9);
    if (!length) {
        EXPECT_EQ(buffer.view(), "collected") << "a failure leaves what came before";
        return "error: " + length.error().to_string();
    }
    EXPECT_EQ(buffer.size(), 9 + *length);
    return std::string(buffer.view().substr(9));
}

std::string code(std::uint16_t value) { return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)}; }

TEST(ReplyText, ReplyCodesAndTheirNeighbours) {
    for (std::uint16_t removed :
         {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 13, 14, 1001, 1002, 1003, 2000, 2001, 3000, 3003, 3004}) {
        EXPECT_EQ(reply_text(code(removed) + "OK"), "OK") << removed;
        EXPECT_EQ(reply_text(code(removed)), "") << removed;
    }
    for (std::uint16_t kept : {3, 11, 12, 15, 1000, 1004, 1999, 2002, 3001, 3002, 3005}) {
        // A kept low code is text itself; a kept high code leaves an undecodable byte.
        std::string text = code(kept) + "OK";
        EXPECT_EQ(reply_text(text),
                  kept < 0x80 ? text : "error: UTF-8 error: invalid utf-8 sequence of 1 bytes from index 0")
            << kept;
    }
}

TEST(ReplyText, ShortPayloadsAndStrictUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"A", "A"},
        {std::string(1, '\0'), std::string(1, '\0')},
        {"\xC3", "error: UTF-8 error: incomplete utf-8 byte sequence from index 0"},
        {std::string("\x0B\x00\x41", 3), std::string("\x0B\x00\x41", 3)},
        {"\xE9\x03"
         "ab\xE4\xB8",
         "error: UTF-8 error: incomplete utf-8 byte sequence from index 2"},
        {std::string("\x09\x00text", 6), "text"},
        {"dev\xFF", "error: UTF-8 error: invalid utf-8 sequence of 1 bytes from index 3"},
    };
    for (const auto& [payload, text] : cases) EXPECT_EQ(reply_text(payload), text) << testing::PrintToString(payload);
}

TEST(ReplyText, AUtf8FailureCarriesTheBytesAfterTheCode) {
    TextBuffer buffer(
        "\xE9\x03"
        "ab\xFF"
        "c");
    auto failed = reply_text_in_place(buffer, 0);
    ASSERT_FALSE(failed);
    const auto& bad = failed.error().as<HdcError::Utf8>();
    EXPECT_EQ(bad.bytes,
              "ab\xFF"
              "c");
    EXPECT_EQ(bad.index, 2u);
    EXPECT_EQ(bad.sequence_length, 1);
}

TEST(ProbePayload, OneByteWholeElseWithoutTheFirstTwo) {
    const std::pair<std::string, std::string> cases[] = {
        {"\n", "\n"},
        {"\xFF", "\xFF"},
        {"ab", ""},
        {"zzrest", "rest"},
        {std::string("\x03\x00ok", 4), "ok"},
        {"\xE9\x03"
         "x",
         "x"},
    };
    for (const auto& [payload, bytes] : cases)
        EXPECT_EQ(probe_payload_bytes(payload), bytes) << testing::PrintToString(payload);
}

}  // namespace
}  // namespace quillet
