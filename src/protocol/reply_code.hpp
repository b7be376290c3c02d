#pragma once
// A reply may begin with a 2-byte little-endian code, which is dropped; only these codes.

#include <array>
#include <cstdint>
#include <string_view>

namespace quillet {

inline constexpr std::array<std::uint16_t, 20> REPLY_PREFIX_CODES = {
    0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 13, 14, 1001, 1002, 1003, 2000, 2001, 3000, 3003, 3004};

constexpr bool is_reply_prefix_code(std::uint16_t code) {
    for (auto c : REPLY_PREFIX_CODES)
        if (c == code) return true;
    return false;
}

// How many leading bytes of a reply payload are a code to drop: 0 or 2.
inline std::size_t reply_prefix_length(std::string_view payload) {
    if (payload.size() < 2) return 0;
    auto code = static_cast<std::uint16_t>(static_cast<unsigned char>(payload[0]) |
                                           (static_cast<unsigned char>(payload[1]) << 8));
    return is_reply_prefix_code(code) ? 2 : 0;
}

}  // namespace quillet
