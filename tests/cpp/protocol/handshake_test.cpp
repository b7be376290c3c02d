/*
 * Checks handshake_answer, which builds the reply to the server's handshake record. The first 12
 * bytes are copied, a 32-byte key area follows at offset 12, and records of at least 108 bytes
 * also get their next 64 bytes copied. Records shorter than 44 bytes, and banners that differ in
 * any byte or letter case, are refused.
 */
#include "protocol/handshake.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

// Builds a record of the given length that starts with the expected banner and fills the rest with
// (i*7+1)%256, so each copied span can be checked against its position.
std::string record(std::size_t length) {
    std::string r = "OHOS HDC";
    for (std::size_t i = 8; i < length; ++i) r += static_cast<char>((i * 7 + 1) % 256);
    return r;
}

TEST(HandshakeAnswer, SizesAndKeyArea) {
    struct Case {
        std::size_t length;
        std::optional<std::string_view> key;
        std::size_t answer_length;
    } cases[] = {{44, std::nullopt, 44}, {107, std::nullopt, 44}, {108, "abc", 108}, {200, "", 108}};
    for (const auto& c : cases) {
        std::string server = record(c.length);
        auto answer = handshake_answer(server, c.key);
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->size(), c.answer_length);
        EXPECT_EQ(answer->substr(0, 12), server.substr(0, 12));
        std::string key_area(32, '\0');
        if (c.key) key_area.replace(0, c.key->size(), *c.key);
        EXPECT_EQ(answer->substr(12, 32), key_area);
        if (c.answer_length == 108) {
            EXPECT_EQ(answer->substr(44), server.substr(44, 64));
        }
    }
}

TEST(HandshakeAnswer, KeyIsCutAtByte32EvenInsideACharacter) {
    // Byte 31 starts a three-byte character, so the 32-byte cut keeps only its first byte: the key
    // is cut by bytes, not characters.
    std::string key = std::string(31, 'k') + "\xE4\xB8\xAD" + "tail";
    auto answer = handshake_answer(record(44), key);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->substr(12, 32), key.substr(0, 32));
}

TEST(HandshakeAnswer, Refusals) {
    auto short_record = handshake_answer(record(43), std::nullopt);
    ASSERT_FALSE(short_record);
    EXPECT_EQ(short_record.error().to_string(),
              "Protocol error: Handshake data too short: expected at least 44, got 43");

    // The banner check is case-sensitive, and the refusal carries the record's first 12 bytes.
    for (std::string banner : {"OHOS HDX", "ohos hdc"}) {
        std::string server = record(44);
        server.replace(0, 8, banner);
        auto bad = handshake_answer(server, std::nullopt);
        ASSERT_FALSE(bad);
        ASSERT_TRUE(bad.error().is<HdcError::InvalidBanner>());
        auto bytes = bad.error().as<HdcError::InvalidBanner>().banner;
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), server.substr(0, 12));
    }
}

}  // namespace
}  // namespace quillet
