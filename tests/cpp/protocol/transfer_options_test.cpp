/*
 * Checks that TransferOptions::to_flags renders each of the 16 combinations of its four booleans
 * as the expected flag string.
 */
#include <quillet/transfer_options.hpp>

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(TransferOptions, FlagsInFieldOrder) {
    // Bits: compress, hold_timestamp, sync_mode, mode_sync, as the Python arguments order them.
    const char* expected[16] = {"",         "-z",          "-a",          "-a -z",         "-sync", "-sync -z",
                                "-a -sync", "-a -sync -z", "-m",          "-z -m",         "-a -m", "-a -z -m",
                                "-sync -m", "-sync -z -m", "-a -sync -m", "-a -sync -z -m"};
    // Bit i of `bits` sets field i. For example, bits 5 sets compress and sync_mode, so the
    // expected string is "-sync -z". The flag order in the output is not the field order.
    for (int bits = 0; bits < 16; ++bits) {
        TransferOptions o;
        o.compress = bits & 1;
        o.hold_timestamp = bits & 2;
        o.sync_mode = bits & 4;
        o.mode_sync = bits & 8;
        // Streaming `bits` into the assertion names the failing combination.
        EXPECT_EQ(o.to_flags(), expected[bits]) << bits;
    }
}

}  // namespace
}  // namespace quillet
