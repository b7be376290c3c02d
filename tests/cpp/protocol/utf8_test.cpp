/*
 * Tests the UTF-8 scanner find_invalid and the repairing copy append_replacing against each other.
 * Fixed cases pin the first invalid position and the replaced text. A scan from a later start
 * index is checked. Random byte strings check that the two functions agree: replaced output always
 * scans clean, valid input is copied unchanged, and the valid prefix before the first fault is
 * kept.
 */
#include "protocol/utf8.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace quillet::utf8 {
namespace {

// One input with its expected first fault (or none) and its expected repaired text.
struct Case {
    std::string bytes;
    std::optional<Invalid> invalid;
    std::string replaced;
};

TEST(Utf8, StrictScanAndReplacement) {
    // The replacement sequence that append_replacing writes for each bad unit.
    const std::string fffd = "\xEF\xBF\xBD";
    // An input that ends mid-sequence expects a fault with no sequence length. Inputs 2 and 11
    // show this at index 0 and at index 16.
    const Case cases[] = {
        {"\xFF", Invalid{0, 1}, fffd},
        {"\xE4\xB8", Invalid{0, std::nullopt}, fffd},
        {"ab\xFF", Invalid{2, 1}, "ab" + fffd},
        {"\xE0\x80", Invalid{0, 1}, fffd + fffd},
        {"\xF0\x9F\x41", Invalid{0, 2}, fffd + "A"},
        {"\xED\xA0\x80", Invalid{0, 1}, fffd + fffd + fffd},
        {"\xC0\x80", Invalid{0, 1}, fffd + fffd},
        {"\xF4\x90\x80\x80", Invalid{0, 1}, fffd + fffd + fffd + fffd},
        {"\xF0\x9F\x98\x80", std::nullopt, "\xF0\x9F\x98\x80"},
        {"\xC3(", Invalid{0, 1}, fffd + "("},
        {"0123456789abcdef\xC3", Invalid{16, std::nullopt}, "0123456789abcdef" + fffd},
        {"", std::nullopt, ""},
        {std::string("a\0b", 3), std::nullopt, std::string("a\0b", 3)},
        {"\xE4\xB8\xAD\xE6\x96\x87 ok", std::nullopt, "\xE4\xB8\xAD\xE6\x96\x87 ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_invalid(c.bytes), c.invalid) << testing::PrintToString(c.bytes);
        // Starting from ">" shows that append_replacing appends to `out` rather than overwriting
        // it.
        std::string out = ">";
        append_replacing(out, c.bytes);
        EXPECT_EQ(out, ">" + c.replaced) << testing::PrintToString(c.bytes);
    }
}

TEST(Utf8, ScanStartsAtTheGivenCharacter) {
    // The literal is split so that the hex escape cannot absorb the "abc" that follows. Scanning
    // from index 1 skips the first bad byte, and the fault found is reported at index 4 of the
    // whole string, not relative to the start.
    EXPECT_EQ(find_invalid("\xFF"
                           "abc\xFF",
                           1),
              (Invalid{4, 1}));
    EXPECT_EQ(find_invalid("\xFF"
                           "abc",
                           1),
              std::nullopt);
}

// Random bytes biased towards the tricky lead and continuation ranges.
TEST(Utf8, RandomInputsKeepTheScannerAndTheDecoderConsistent) {
    // A fixed seed keeps the 20000 rounds the same on every run.
    std::mt19937 random(11);
    const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                         0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    for (int round = 0; round < 20000; ++round) {
        // Each input has 0 to 11 bytes.
        std::string bytes(random() % 12, '\0');
        for (auto& c : bytes) c = static_cast<char>(interesting[random() % std::size(interesting)]);
        auto bad = find_invalid(bytes);
        std::string replaced;
        append_replacing(replaced, bytes);
        // The repaired text must always scan clean.
        ASSERT_EQ(find_invalid(replaced), std::nullopt) << testing::PrintToString(bytes);
        if (!bad) {
            ASSERT_EQ(replaced, bytes);
            continue;
        }
        // The valid prefix survives as it is, and the bad sequence starts a replacement.
        ASSERT_EQ(replaced.substr(0, bad->index), bytes.substr(0, bad->index));
        ASSERT_EQ(replaced.substr(bad->index, 3), "\xEF\xBF\xBD");
        // When a length is reported it is between 1 and 3. When the input ended mid-sequence there
        // is no length.
        if (bad->sequence_length) {
            ASSERT_GE(*bad->sequence_length, 1);
            ASSERT_LE(*bad->sequence_length, 3);
        }
    }
}

}  // namespace
}  // namespace quillet::utf8
