#include "protocol/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillet::utf8 {
namespace {

struct Case {
    std::string bytes;
    std::optional<Invalid> invalid;
    std::string replaced;
};

TEST(Utf8, StrictScanAndReplacement) {
    const std::string fffd = "\xEF\xBF\xBD";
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
        std::string out = ">";
        append_replacing(out, c.bytes);
        EXPECT_EQ(out, ">" + c.replaced) << testing::PrintToString(c.bytes);
    }
}

TEST(Utf8, ScanStartsAtTheGivenCharacter) {
    EXPECT_EQ(find_invalid("\xFF" "abc\xFF", 1), (Invalid{4, 1}));
    EXPECT_EQ(find_invalid("\xFF" "abc", 1), std::nullopt);
}

}  // namespace
}  // namespace quillet::utf8
