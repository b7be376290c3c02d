// The strict scanner and the replacing decoder against a plain reference decoder, and
// the ASCII-testing copy against a plain copy and a byte-by-byte test.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/utf8.hpp"

using namespace quillet;

namespace {

// Length of the valid sequence at `i`, 0 when ill-formed; `subpart` gets the length of the
// maximal ill-formed subpart there (0 when the input ends inside it).
std::size_t reference_sequence(const std::string& s, std::size_t i, std::size_t& subpart) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t length;
    std::uint32_t min;
    if (c >= 0xC2 && c <= 0xDF)
        length = 2, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
        length = 3, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
        length = 4, min = 0x10000;
    else
        return subpart = 1, 0;
    std::uint32_t cp = c & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= s.size()) return subpart = 0, 0;
        unsigned char d = b(i + k);
        if ((d & 0xC0) != 0x80) return subpart = k, 0;
        cp = cp << 6 | (d & 0x3F);
        // The second byte alone already rules out overlongs, surrogates and values past U+10FFFF.
        if (k == 1) {
            std::uint32_t shifted = cp << (6 * (length - 2));
            std::uint32_t top = shifted | ((1u << (6 * (length - 2))) - 1);
            if (top < min || (shifted >= 0xD800 && shifted <= 0xDFFF) || shifted > 0x10FFFF) return subpart = 1, 0;
        }
    }
    return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::optional<utf8::Invalid> expected;
    std::string replaced;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t subpart = 0;
        std::size_t n = reference_sequence(bytes, i, subpart);
        if (n) {
            replaced.append(bytes, i, n);
            i += n;
            continue;
        }
        if (!expected) expected = utf8::Invalid{i, subpart ? std::optional<std::uint8_t>(subpart) : std::nullopt};
        replaced += "\xEF\xBF\xBD";
        if (!subpart) break;
        i += subpart;
    }
    bool non_ascii = false;
    if (utf8::find_invalid(bytes, 0, &non_ascii) != expected) __builtin_trap();
    const std::size_t first_high = std::find_if(bytes.begin(), bytes.end(), [](char c) { return c & 0x80; }) -
                                   bytes.begin();
    if (non_ascii != (first_high < bytes.size() && (!expected || first_high <= expected->index))) __builtin_trap();
    std::string copy(bytes.size(), '\0');
    const std::size_t ascii = utf8::copy_ascii(copy.data(), bytes.data(), bytes.size());
    if (copy != bytes || ascii > first_high || (first_high == bytes.size() && ascii != bytes.size())) __builtin_trap();
    std::string out;
    utf8::append_replacing(out, bytes);
    if (out != replaced) __builtin_trap();
    return 0;
}
