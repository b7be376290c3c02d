#pragma once
// Deadlines are points in time on the monotonic clock; a timeout (a duration) becomes one
// when the read or connect it bounds starts.

#include <chrono>

#include "protocol/timeouts.hpp"

namespace quillet {

using Clock = std::chrono::steady_clock;

inline Clock::time_point deadline_after(TimeoutName timeout) { return Clock::now() + timeout_of(timeout); }

}  // namespace quillet
