#pragma once
// shell and hilog: replies until an empty one or an idle deadline. Only the shell takes a
// short probe read after a reply ending in a line feed or NUL, and only hilog fails with
// HdcError::Timeout when its deadline passes before anything came.

#include "protocol/reading/collect_replies.hpp"

namespace quillet {

inline constexpr CollectingRules SHELL_READING{
    .idle = TimeoutName::ShellIdle,
    .at_deadline = CollectingRules::AtDeadline::ReturnCollected,
    .probe_after_line_end = true,
};

inline constexpr CollectingRules HILOG_READING{
    .idle = TimeoutName::HilogIdle,
    .at_deadline = CollectingRules::AtDeadline::TimeoutWhenNothingCollected,
};

}  // namespace quillet
