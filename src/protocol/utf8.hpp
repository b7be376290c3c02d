#pragma once
// Strict UTF-8 scanning and the replacing decoder, both from one scanner, and the copy
// that tests for ASCII as it moves the bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillet::utf8 {

struct Invalid {
    std::size_t index;                            // count of valid leading bytes
    std::optional<std::uint8_t> sequence_length;  // maximal ill-formed subpart there; absent when cut short
    friend bool operator==(const Invalid&, const Invalid&) = default;
};

// The first ill-formed sequence of `bytes` at or after `from`, or nothing when the rest is
// valid UTF-8. `from` must be the start of a character.
// When `non_ascii` is given, it is set if a byte past 0x7F was met before the scan ended.
std::optional<Invalid> find_invalid(std::string_view bytes, std::size_t from = 0, bool* non_ascii = nullptr);

// Copies n bytes from `src` to `dst` and returns the length of the leading run that it
// found to be ASCII (tested sixteen bytes a step): n when every byte is.
std::size_t copy_ascii(char* dst, const char* src, std::size_t n);

// Appends `bytes` to `out` (anything with append(string_view)), each maximal ill-formed
// subpart replaced by one U+FFFD.
template <class Out> void append_replacing(Out& out, std::string_view bytes) {
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::size_t at = 0;
    while (at < bytes.size()) {
        auto bad = find_invalid(bytes, at);
        if (!bad) {
            out.append(bytes.substr(at));
            return;
        }
        out.append(bytes.substr(at, bad->index - at));
        out.append(replacement);
        if (!bad->sequence_length) return;  // a cut-short tail is one subpart
        at = bad->index + *bad->sequence_length;
    }
}

}  // namespace quillet::utf8
