#pragma once
// What a reading algorithm asks of its driver next: read a reply (reply text) or a raw
// packet, each under a named timeout or without a deadline, or nothing more: done.

#include <optional>

#include "protocol/timeouts.hpp"

namespace quillet {

struct Action {
    enum class Kind { ReadReply, ReadRaw, Done };
    Kind kind;
    std::optional<TimeoutName> timeout;  // for a read: none waits without a deadline

    friend bool operator==(const Action&, const Action&) = default;
};

constexpr Action read_reply(std::optional<TimeoutName> timeout) { return {Action::Kind::ReadReply, timeout}; }
constexpr Action read_raw(TimeoutName timeout) { return {Action::Kind::ReadRaw, timeout}; }
constexpr Action done() { return {Action::Kind::Done, std::nullopt}; }

}  // namespace quillet
