/*
 * Builds and reads the bytes the fake server exchanges. packet_of puts a 4-byte big-endian length
 * before the payload, and payload_length and whole_packet read it back. whole_packets and
 * split_packets walk a buffer packet by packet and stop at the first incomplete one.
 */
#include "native/wire.hpp"

#include <algorithm>

namespace fake_hdc {

std::string packet_of(std::string_view payload) {
    const auto n = static_cast<std::uint32_t>(payload.size());
    // Each char keeps the low byte of its shift: a 300-byte payload gets the header 00 00 01 2C.
    std::string out{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return out.append(payload);
}

std::optional<std::uint32_t> payload_length(std::string_view bytes) {
    if (bytes.size() < 4) return std::nullopt;
    const auto* h = reinterpret_cast<const unsigned char*>(bytes.data());
    return std::uint32_t(h[0]) << 24 | std::uint32_t(h[1]) << 16 | std::uint32_t(h[2]) << 8 | h[3];
}

std::optional<std::size_t> whole_packet(std::string_view bytes) {
    const auto length = payload_length(bytes);
    // The size is at least 4 here, so the subtraction cannot wrap. A 5-byte buffer announcing 2
    // gives nullopt, since 1 < 2.
    if (!length || bytes.size() - 4 < *length) return std::nullopt;
    return 4 + std::size_t(*length);
}

std::size_t whole_packets(std::string_view bytes) {
    std::size_t count = 0;
    for (auto size = whole_packet(bytes); size; size = whole_packet(bytes)) {
        bytes.remove_prefix(*size);
        ++count;
    }
    return count;
}

std::vector<std::string> split_packets(std::string_view bytes) {
    std::vector<std::string> payloads;
    for (auto size = whole_packet(bytes); size; size = whole_packet(bytes)) {
        payloads.emplace_back(bytes.substr(4, *size - 4));
        bytes.remove_prefix(*size);
    }
    return payloads;
}

std::string server_record(std::size_t length, std::string_view banner) {
    std::string record = std::string("OHOS HDC").substr(0, length);
    // Each byte past the text is (i*7+1)%256 of its offset i: offset 8 holds 57 and offset 9 holds
    // 64.
    for (std::size_t i = record.size(); i < length; ++i) record += static_cast<char>((i * 7 + 1) % 256);
    return record.replace(0, std::min(banner.size(), length), banner.substr(0, length));
}

std::string expected_answer(std::string_view record, std::optional<std::string_view> key) {
    std::string answer(
        record.substr(0, record.size() >= HANDSHAKE_FULL_SIZE ? HANDSHAKE_FULL_SIZE : HANDSHAKE_MIN_SIZE));
    std::string key_area(32, '\0');
    if (key) key_area.replace(0, std::min<std::size_t>(key->size(), 32), key->substr(0, 32));
    // Bytes 12 to 43 become the key area: a 10-byte key is followed by 22 zeros.
    return answer.replace(12, 32, key_area);
}

}  // namespace fake_hdc
