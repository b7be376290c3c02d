#pragma once
// Strict UTF-8 scanning and the replacing decoder, both from one scanner.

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
std::optional<Invalid> find_invalid(std::string_view bytes, std::size_t from = 0);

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
