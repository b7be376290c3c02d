/*
 * Checks that check_transfer_paths refuses a pair when either path is empty or holds a NUL at its
 * start, middle or end, with the error text "Protocol error: Invalid file path", and accepts paths
 * with blanks, quotes, a leading .. or a leading slash.
 */
#include "protocol/reading/file_transfer_reading.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(TransferPaths, AnEmptyPathOrOneHoldingANulIsRefused) {
    // The NUL cases are built with explicit lengths so that each NUL stays inside its string.
    const std::pair<std::string, std::string> refused[] = {
        {"", "r"},
        {"l", ""},
        {"", ""},
        {std::string("\0l", 2), "r"},
        {"l", std::string("a\0b", 3)},
        {std::string("l\0", 2), "r"},
        {"l", std::string(1, '\0')},
    };
    for (const auto& [first, second] : refused) {
        auto checked = check_transfer_paths(first, second);
        ASSERT_FALSE(checked) << testing::PrintToString(first) << " " << testing::PrintToString(second);
        EXPECT_EQ(checked.error().to_string(), "Protocol error: Invalid file path");
    }
    for (const auto& [first, second] : {std::pair{"a", "b"}, {"dir with blank/x", "'q'"}, {"../rel", "/abs"}})
        EXPECT_TRUE(check_transfer_paths(first, second)) << first;
}

}  // namespace
}  // namespace quillet
