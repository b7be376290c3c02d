/*
 * Checks the server's opening record and builds the client's answer from it. The record's size and
 * banner are checked first. Its first 44 or 108 bytes are then copied, with the key area
 * overwritten by the key.
 */
#include "protocol/handshake.hpp"

#include <algorithm>
#include <cstring>

namespace quillet {

Result<std::string> handshake_answer(std::string_view record, std::optional<std::string_view> key) {
    if (record.size() < HANDSHAKE_MIN_SIZE)
        return fail(HdcError::protocol("Handshake data too short: expected at least " +
                                       std::to_string(HANDSHAKE_MIN_SIZE) + ", got " + std::to_string(record.size())));
    if (record.substr(0, HANDSHAKE_BANNER.size()) != HANDSHAKE_BANNER) {
        HdcError::InvalidBanner bad{};
        std::memcpy(bad.banner.data(), record.data(), bad.banner.size());
        return fail(bad);
    }
    // A record of 44 to 107 bytes gives a 44-byte answer; one of 108 or more gives 108, and any
    // extra bytes are ignored.
    std::string answer(
        record.substr(0, record.size() >= HANDSHAKE_FULL_SIZE ? HANDSHAKE_FULL_SIZE : HANDSHAKE_MIN_SIZE));
    // The whole key area is zeroed first, so an absent key leaves 32 zero bytes.
    char* key_area = answer.data() + 12;
    std::memset(key_area, 0, CONNECT_KEY_SIZE);
    // A longer key is cut to 32 bytes, and a shorter one leaves the rest of the area zero.
    if (key) std::memcpy(key_area, key->data(), std::min(key->size(), CONNECT_KEY_SIZE));
    return answer;
}

}  // namespace quillet
