#include "protocol/utf8.hpp"

#include <cstring>

namespace quillet::utf8 {

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Bounds of the second byte, which the lead byte narrows to rule out overlong forms,
// surrogates and values past U+10FFFF.
struct Lead {
    std::uint8_t length;  // 0: not a lead byte
    unsigned char second_min, second_max;
};

Lead lead_of(unsigned char c) {
    if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
    if (c == 0xE0) return {3, 0xA0, 0xBF};
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return {3, 0x80, 0xBF};
    if (c == 0xED) return {3, 0x80, 0x9F};
    if (c == 0xF0) return {4, 0x90, 0xBF};
    if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
    if (c == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// Scans from `at`; on an ill-formed sequence returns its position and subpart length.
std::optional<Invalid> scan(const unsigned char* p, std::size_t size, std::size_t at, bool* non_ascii) {
    std::size_t i = at;
    while (i < size) {
        // Sixteen, then eight ASCII bytes at a time: replies are mostly ASCII.
        while (i + 16 <= size) {
            std::uint64_t a, b;
            std::memcpy(&a, p + i, 8);
            std::memcpy(&b, p + i + 8, 8);
            if ((a | b) & 0x8080808080808080ULL) break;
            i += 16;
        }
        while (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= size) break;
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (non_ascii) *non_ascii = true;
        Lead lead = lead_of(c);
        if (lead.length == 0) return Invalid{i, 1};
        if (i + 1 >= size) return Invalid{i, std::nullopt};
        if (p[i + 1] < lead.second_min || p[i + 1] > lead.second_max) return Invalid{i, 1};
        for (std::uint8_t k = 2; k < lead.length; ++k) {
            if (i + k >= size) return Invalid{i, std::nullopt};
            if (!is_continuation(p[i + k])) return Invalid{i, k};
        }
        i += lead.length;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Invalid> find_invalid(std::string_view bytes, std::size_t from, bool* non_ascii) {
    return scan(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), from, non_ascii);
}

std::size_t copy_ascii(char* dst, const char* src, std::size_t n) {
    // The test reads the source, which is hot in cache; the copy is left to memcpy, whose
    // string instructions fill fresh destination lines without reading them first.
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;
    std::size_t ascii = 0;
    for (; ascii + 16 <= n; ascii += 16) {
        std::uint64_t a, b;
        std::memcpy(&a, src + ascii, 8);
        std::memcpy(&b, src + ascii + 8, 8);
        if ((a | b) & HIGH_BITS) break;
    }
    if (ascii + 16 > n)
        while (ascii < n && !(static_cast<unsigned char>(src[ascii]) & 0x80)) ++ascii;
    std::memcpy(dst, src, n);
    return ascii;
}

}  // namespace quillet::utf8
