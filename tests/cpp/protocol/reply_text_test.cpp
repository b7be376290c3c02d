/*
 * Checks device_lines, which splits a reply on line feeds, trims ASCII whitespace and the
 * multi-byte spaces in the cases from each line and skips blank ones, and waited_device, which
 * picks one piece of a reply.
 */
#include "protocol/reply_text.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

using Lines = std::vector<std::string>;

// A CR splits nothing by itself, so "A\rB" stays one line; zero-width space and BOM are not
// trimmed, and duplicate lines are kept.
TEST(DeviceLines, SplitTrimAndSkip) {
    const std::pair<std::string, Lines> cases[] = {
        {"", {}},
        {"\n\r\n \t\n\v\f\r", {}},
        {"A\r\nB\r\n", {"A", "B"}},
        {" \tA  \t\nB", {"A", "B"}},
        {"two words\n", {"two words"}},
        {"A\rB", {"A\rB"}},
        {"A\n \n\nA\n", {"A", "A"}},
        {"\xC2\xA0"
         "A\xE3\x80\x80",
         {"A"}},  // no-break space, ideographic space
        {"\xE2\x80\x8B"
         "A\xEF\xBB\xBF",
         {"\xE2\x80\x8B"
          "A\xEF\xBB\xBF"}},  // zero-width space, BOM stay
        {"\xC2\x85\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A"
         "A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F",
         {"A"}},
        {"[Empty]", {"[Empty]"}},
    };
    for (const auto& [reply, lines] : cases) EXPECT_EQ(device_lines(reply), lines) << testing::PrintToString(reply);
}

// Without "is " the whole reply comes back trimmed; otherwise the trimmed piece between the first
// "is " and the next one or the end: "This is X" finds "is " inside This, giving the empty piece.
TEST(WaitedDevice, PieceAfterTheFirstSeparator) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"  QZX0917  \n", "QZX0917"},
        {"device is  QZX ", "QZX"},
        {"a is b is c is d", "b"},
        {"This is X", ""},
        {"Thisis X", "X"},
        {"device Is X", "device Is X"},
        {"device is\nX", "device is\nX"},
        {"device is\tX", "device is\tX"},
        {"ends with is ", ""},
        {"a is  is b", ""},
        {"a is \xE3\x80\x80 is b", ""},
    };
    for (const auto& [reply, piece] : cases) EXPECT_EQ(waited_device(reply), piece) << testing::PrintToString(reply);
}

}  // namespace
}  // namespace quillet
