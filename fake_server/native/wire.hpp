#pragma once
// HDC bytes as the test side writes and checks them: packets (a 4-byte big-endian payload
// length, then the payload), the handshake record a server sends first, and the answer
// a client owes it. Written here again rather than taken from the library, so that the
// fake server shares no code with the client it serves, and so that the tests, the
// sweeps, the socket fuzz target and the benchmarks' server check the client against a
// reading of the rules of their own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fake_hdc {

// The packet that carries `payload`: its length, then the payload.
std::string packet_of(std::string_view payload);
// The payload length in the header `bytes` begin with, once the header is there.
std::optional<std::uint32_t> payload_length(std::string_view bytes);
// The size, header included, of the packet `bytes` begin with, once all of it is there.
std::optional<std::size_t> whole_packet(std::string_view bytes);
// How many whole packets `bytes` begin with.
std::size_t whole_packets(std::string_view bytes);
// The payloads of the whole packets `bytes` begin with; a partial packet after them is left out.
std::vector<std::string> split_packets(std::string_view bytes);

// A reply whose text is empty: reply code 0 alone.
inline const std::string EMPTY_REPLY("\0\0", 2);

inline constexpr std::size_t HANDSHAKE_MIN_SIZE = 44;
inline constexpr std::size_t HANDSHAKE_FULL_SIZE = 108;

// A handshake record of `length` bytes as the fake server sends it: "OHOS HDC", then
// bytes that differ from one offset to the next (so that an answer taken from the wrong
// place shows); `banner` replaces its first bytes.
std::string server_record(std::size_t length = HANDSHAKE_MIN_SIZE, std::string_view banner = {});

// The answer a client owes `record` (of at least HANDSHAKE_MIN_SIZE bytes, with a good
// banner): the record cut to 44 bytes, or to 108 when it holds that many, with bytes 12
// to 44 holding the key's first 32 bytes, zero-padded (all zero without a key).
std::string expected_answer(std::string_view record, std::optional<std::string_view> key = std::nullopt);

}  // namespace fake_hdc
