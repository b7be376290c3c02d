#pragma once
// The handshake without I/O: the sizes and banner of the record the server opens with,
// and the client's answer to it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <quillet/hdc_error.hpp>

namespace quillet {

inline constexpr std::size_t HANDSHAKE_MIN_SIZE = 44;
inline constexpr std::size_t HANDSHAKE_FULL_SIZE = 108;
inline constexpr std::size_t CONNECT_KEY_SIZE = 32;
inline constexpr std::string_view HANDSHAKE_BANNER = "OHOS HDC";

// The answer to the server's record: its first 44 bytes (all 108 when it has that many),
// with bytes 12 to 44 holding the key's first 32 bytes, zero-padded.
Result<std::string> handshake_answer(std::string_view record, std::optional<std::string_view> key);

}  // namespace quillet
