/*
 * Reads texts already checked as UTF-8: trimming decodes only the non-ASCII characters at the
 * ends, and the device-line and wait-reply readers return trimmed copies. Valid input lets the
 * helpers take a sequence's length from its lead byte. It also lets them step back over
 * continuation bytes without bounds checks of their own.
 */
#include "protocol/reply_text.hpp"

#include <algorithm>
#include <cstdint>

namespace quillet {

namespace {

// The Unicode White_Space set as code points: tab through carriage return, space, NEL, no-break
// space and the other space and line separators.
bool is_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length from the lead byte alone, which holds for well-formed UTF-8: 0xE2 gives 3.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// Decodes one sequence of the given length at `at`: E2 80 AF gives 0x2000 | 0x2F = 0x202F, a
// white-space code point.
std::uint32_t decode_at(std::string_view text, std::size_t at, std::size_t length) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    switch (length) {
        case 1: return byte(0);
        case 2: return (byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
        case 3: return (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
        default: return (byte(0) & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 | (byte(3) & 0x3Fu);
    }
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    // Replies are nearly always ASCII at both ends, whose characters need no decoding.
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto lead = static_cast<unsigned char>(text[begin]);
        if (lead < 0x80) {
            if (!is_white_space(lead)) break;
            ++begin;
            continue;
        }
        std::size_t length = sequence_length(lead);
        if (!is_white_space(decode_at(text, begin, length))) break;
        begin += length;
    }
    std::size_t end = text.size();
    // Stops at begin, so a text made only of white space yields an empty view.
    while (end > begin) {
        if (const auto last = static_cast<unsigned char>(text[end - 1]); last < 0x80) {
            if (!is_white_space(last)) break;
            --end;
            continue;
        }
        std::size_t start = end - 1;  // step back to the lead byte of the last character
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        // The last character spans start to end: for a trailing U+00A0 (C2 A0), start is end - 2.
        if (!is_white_space(decode_at(text, start, end - start))) break;
        end = start;
    }
    return {text.data() + begin, end - begin};
}

std::vector<std::string> device_lines(std::string_view reply) {
    // Every line-end character is white space, so splitting at line feeds and trimming
    // each piece also removes the carriage return before a line feed.
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(std::ranges::count(reply, '\n')) + 1);  // one allocation
    std::size_t from = 0;
    // `from` may equal the size after a final line feed; that empty piece is trimmed and dropped,
    // so "a\r\nb\n" gives {"a", "b"}.
    while (from <= reply.size()) {
        std::size_t at = reply.find('\n', from);
        std::string_view line = reply.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
        line = trim_white_space(line);
        if (!line.empty()) lines.emplace_back(line);
        // With no further line feed, this piece was the last one.
        if (at == std::string_view::npos) break;
        from = at + 1;
    }
    return lines;
}

std::string waited_device(std::string_view reply) {
    constexpr std::string_view separator = "is ";
    std::size_t first = reply.find(separator);
    // Without any "is ", the whole reply, trimmed, is the result.
    if (first == std::string_view::npos) return std::string(trim_white_space(reply));
    std::size_t begin = first + separator.size();
    // For "x is a is b" the piece runs from after the first "is " to the second, giving "a".
    std::size_t next = reply.find(separator, begin);
    std::string_view piece =
        reply.substr(begin, next == std::string_view::npos ? std::string_view::npos : next - begin);
    return std::string(trim_white_space(piece));
}

}  // namespace quillet
