#pragma once
// What the shell's probe takes of a received payload. (A main read's reply text, its code
// dropped and its UTF-8 checked, is made by the frame reader as the payload arrives.)

#include <string_view>

namespace quillet {

// The bytes of a probe payload that become text: a 1-byte payload whole, a longer one
// without its first two bytes, whatever they are.
inline std::string_view probe_payload_bytes(std::string_view payload) {
    return payload.size() == 1 ? payload : payload.substr(2);
}

}  // namespace quillet
