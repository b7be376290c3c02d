/*
 * Decodes a received header's big-endian length, so bytes 00 00 01 00 give 256, and checks sizes
 * in both directions against MAX_PACKET_SIZE. A zero length is a protocol error, while an outgoing
 * size over the maximum is a buffer error.
 */
#include "protocol/packet/header.hpp"

#include <string>

namespace quillet {

Result<std::uint32_t> decode_packet_length(const unsigned char* header) {
    std::uint32_t n = (std::uint32_t(header[0]) << 24) | (std::uint32_t(header[1]) << 16) |
                      (std::uint32_t(header[2]) << 8) | std::uint32_t(header[3]);
    if (n == 0) return fail(HdcError::protocol("Received zero-length packet"));
    if (n > MAX_PACKET_SIZE)
        return fail(HdcError::protocol("Packet size " + std::to_string(n) + " exceeds maximum " +
                                       std::to_string(MAX_PACKET_SIZE)));
    return n;
}

Status check_outgoing_size(std::size_t size) {
    if (size > MAX_PACKET_SIZE)
        return fail(HdcError::Buffer{"Data size " + std::to_string(size) + " exceeds maximum packet size " +
                                     std::to_string(MAX_PACKET_SIZE)});
    return {};
}

}  // namespace quillet
