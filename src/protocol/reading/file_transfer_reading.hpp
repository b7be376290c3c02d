#pragma once
// file send and file recv: two paths checked before anything else, then replies until
// one holds an end marker, an empty one, or the idle deadline, which returns what came or
// fails with HdcError::Timeout when nothing did.

#include <array>
#include <string_view>

#include "protocol/reading/collect_replies.hpp"

namespace quillet {

inline constexpr std::array<std::string_view, 4> TRANSFER_END_MARKERS = {"FileTransfer finish", "Transfer finish",
                                                                         "[Fail]", "fail"};

inline constexpr CollectingRules TRANSFER_READING{
    .idle = TimeoutName::TransferIdle,
    .at_deadline = CollectingRules::AtDeadline::TimeoutWhenNothingCollected,
    .end_markers = TRANSFER_END_MARKERS,
};

// Refuses an empty path or one holding a NUL, the first path tested first, with
// HdcError::Protocol "Invalid file path".
Status check_transfer_paths(std::string_view first, std::string_view second);

}  // namespace quillet
