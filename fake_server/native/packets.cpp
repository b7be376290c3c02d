/*
 * Builds and parses the fake server's packets: frame writes the length big-endian, high byte
 * first, and the readers decode it the same way before they measure whole packets.
 */
#include "native/packets.hpp"

namespace fake_hdc {

std::string frame(std::string_view payload) {
    const auto n = static_cast<std::uint32_t>(payload.size());
    // A 300-byte payload gets the header bytes 0, 0, 1, 44.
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
    // The size is at least 4 here, so the subtraction cannot wrap.
    if (!length || bytes.size() - 4 < *length) return std::nullopt;
    return 4 + std::size_t(*length);
}

std::size_t whole_packets(std::string_view bytes) {
    std::size_t count = 0;
    // Counting stops at the first packet that is not yet complete.
    for (auto size = whole_packet(bytes); size; size = whole_packet(bytes)) {
        bytes.remove_prefix(*size);
        ++count;
    }
    return count;
}

}  // namespace fake_hdc
