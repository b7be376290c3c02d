#pragma once
// How reply texts are read: device lines, the "is " piece of a wait reply, end markers.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// Removes the Unicode White_Space code points at both ends of valid UTF-8 text.
std::string_view trim_white_space(std::string_view text);

// The trimmed non-empty lines of a device list, split at line feeds.
std::vector<std::string> device_lines(std::string_view reply);

// The piece of a wait reply after the first "is ", up to the next one, trimmed.
std::string waited_device(std::string_view reply);

// The reply holds one of the end markers (an exact, case-sensitive substring).
inline bool contains_any(std::string_view reply, std::span<const std::string_view> markers) {
    for (auto marker : markers)
        if (reply.find(marker) != std::string_view::npos) return true;
    return false;
}

}  // namespace quillet
