#pragma once
// HDC packets as the fake server writes and reads them: a 4-byte big-endian payload
// length, then the payload. Written here again rather than taken from the library, so
// that the server shares no code with the client it serves.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fake_hdc {

std::string frame(std::string_view payload);
// The payload length in the header `bytes` begin with, once the header is there.
std::optional<std::uint32_t> payload_length(std::string_view bytes);
// The size, header included, of the packet `bytes` begin with, once all of it is there.
std::optional<std::size_t> whole_packet(std::string_view bytes);
// How many whole packets `bytes` begin with.
std::size_t whole_packets(std::string_view bytes);

}  // namespace fake_hdc
