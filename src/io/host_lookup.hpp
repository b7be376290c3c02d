#pragma once
// A host-name lookup on a worker of the loop's pool. The worker hands its result back
// through an eventfd of the lookup's own, which the waiting task polls; a lookup that the
// deadline gives up runs on, and its result goes with the last owner of the lookup.

#include <optional>

#include <quillet/event_loop.hpp>
#include <quillet/hdc_error.hpp>
#include <quillet/task.hpp>

#include "io/address.hpp"

namespace quillet {

// The resolver's result, or nothing when the deadline passed first.
Task<std::optional<Result<Endpoints>>> look_up(EventLoop& loop, HostAndPort target, Clock::time_point deadline);

}  // namespace quillet
