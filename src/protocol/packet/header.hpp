#pragma once
// Packet layout: a 4-byte big-endian payload length, then the payload.

#include <cstddef>
#include <cstdint>

#include <quillet/hdc_error.hpp>

namespace quillet {

inline constexpr std::size_t MAX_PACKET_SIZE = 523264;  // 511 KiB, for both directions
inline constexpr std::size_t PACKET_HEADER_SIZE = 4;

inline void encode_packet_header(std::uint32_t length, unsigned char* out) {
    out[0] = static_cast<unsigned char>(length >> 24);
    out[1] = static_cast<unsigned char>(length >> 16);
    out[2] = static_cast<unsigned char>(length >> 8);
    out[3] = static_cast<unsigned char>(length);
}

// The payload length of a received header, refused when it is 0 or too large.
Result<std::uint32_t> decode_packet_length(const unsigned char* header);

// An outgoing payload of `size` bytes is refused before anything is written.
Status check_outgoing_size(std::size_t size);

}  // namespace quillet
