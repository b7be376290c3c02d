#pragma once
// A reply may begin with a 2-byte little-endian code, which is dropped; only these codes.

#include <array>
#include <cstdint>
#include <string_view>

namespace quillet {

inline constexpr std::array<std::uint16_t, 20> REPLY_PREFIX_CODES = {
    0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 13, 14, 1001, 1002, 1003, 2000, 2001, 3000, 3003, 3004};

// Looked at for every reply: a switch, which the compiler turns into a few compares,
// where a search of the list would compare twenty times for most text.
constexpr bool is_reply_prefix_code(std::uint16_t code) {
    switch (code) {
        case 0: case 1: case 2: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 13: case 14:
        case 1001: case 1002: case 1003: case 2000: case 2001: case 3000: case 3003: case 3004: return true;
        default: return false;
    }
}

static_assert([] {
    for (std::uint16_t code = 0; code < 4096; ++code) {  // every listed code is below it
        bool listed = false;
        for (auto c : REPLY_PREFIX_CODES) listed = listed || c == code;
        if (listed != is_reply_prefix_code(code)) return false;
    }
    return true;
}(), "the switch holds exactly the listed codes");

// How many leading bytes of a reply payload are a code to drop: 0 or 2.
inline std::size_t reply_prefix_length(std::string_view payload) {
    if (payload.size() < 2) return 0;
    auto code = static_cast<std::uint16_t>(static_cast<unsigned char>(payload[0]) |
                                           (static_cast<unsigned char>(payload[1]) << 8));
    return is_reply_prefix_code(code) ? 2 : 0;
}

}  // namespace quillet
