// What the shell's probe takes of a payload.

#include "protocol/reply_payload.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

// A one-byte payload is kept whole, even an invalid byte, and any longer one drops its first two
// bytes: "zzrest" gives "rest", "ab" gives nothing.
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
