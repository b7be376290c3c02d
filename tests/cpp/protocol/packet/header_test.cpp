/*
 * Checks decode_packet_length and check_outgoing_size at the size limit. A length of 523264
 * decodes, while one more, the all-ones length and zero are refused as protocol errors. An
 * outgoing size over the limit is refused as a buffer error.
 */
#include "protocol/packet/header.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(PacketHeader, LengthChecks) {
    const unsigned char max[] = {0x00, 0x07, 0xFC, 0x00}, over[] = {0x00, 0x07, 0xFC, 0x01},
                        all[] = {0xFF, 0xFF, 0xFF, 0xFF}, zero[] = {0, 0, 0, 0};
    EXPECT_EQ(decode_packet_length(max), 523264u);
    EXPECT_EQ(decode_packet_length(over).error().to_string(),
              "Protocol error: Packet size 523265 exceeds maximum 523264");
    EXPECT_EQ(decode_packet_length(all).error().to_string(),
              "Protocol error: Packet size 4294967295 exceeds maximum 523264");
    EXPECT_EQ(decode_packet_length(zero).error().to_string(), "Protocol error: Received zero-length packet");
    EXPECT_TRUE(check_outgoing_size(523264));
    EXPECT_EQ(check_outgoing_size(523265).error().to_string(),
              "Buffer error: Data size 523265 exceeds maximum packet size 523264");
}

}  // namespace
}  // namespace quillet
