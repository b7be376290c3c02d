#pragma once
// install: replies until one reports success or failure, an empty one, or the idle
// deadline, which returns what came, even nothing. uninstall: one reply, as it is.

#include <array>
#include <string_view>

#include "protocol/reading/collect_replies.hpp"
#include "protocol/reading/one_reply.hpp"

namespace quillet {

inline constexpr std::array<std::string_view, 4> INSTALL_END_MARKERS = {"Success", "success", "Fail", "fail"};

inline constexpr CollectingRules INSTALL_READING{
    .idle = TimeoutName::InstallIdle,
    .at_deadline = CollectingRules::AtDeadline::ReturnCollected,
    .end_markers = INSTALL_END_MARKERS,
};

}  // namespace quillet
