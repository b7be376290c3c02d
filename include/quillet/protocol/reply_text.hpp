#pragma once
// How replies are read: device lines, the "is " piece of a wait reply, end markers.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

inline constexpr std::array<std::string_view, 4> INSTALL_END_MARKERS = {"Success", "success", "Fail", "fail"};
inline constexpr std::array<std::string_view, 4> TRANSFER_END_MARKERS = {"FileTransfer finish", "Transfer finish",
                                                                         "[Fail]", "fail"};
inline constexpr std::string_view FAIL_PREFIX = "[Fail]";

// Removes the Unicode White_Space code points at both ends of valid UTF-8 text.
std::string_view trim_white_space(std::string_view text);

// The trimmed non-empty lines of a device list, split at line feeds.
std::vector<std::string> device_lines(std::string_view reply);

// The piece of a wait reply after the first "is ", up to the next one, trimmed.
std::string waited_device(std::string_view reply);

template <std::size_t N>
bool contains_any(std::string_view reply, const std::array<std::string_view, N>& markers) {
    for (auto marker : markers)
        if (reply.find(marker) != std::string_view::npos) return true;
    return false;
}

}  // namespace quillet
