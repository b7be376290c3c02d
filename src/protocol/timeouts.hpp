#pragma once
// The timeouts: durations, each turned into a deadline (a point in time) by the read or
// connect it bounds, at the moment that read or connect starts. Tests shorten them through
// the seam below; nothing else changes them.

#include <chrono>

namespace quillet {

using std::chrono::milliseconds;

inline constexpr milliseconds CONNECT_TIMEOUT{10'000};
inline constexpr milliseconds SHELL_IDLE_TIMEOUT{5'000};
inline constexpr milliseconds SHELL_PROBE_TIMEOUT{100};
inline constexpr milliseconds HILOG_IDLE_TIMEOUT{5'000};
inline constexpr milliseconds INSTALL_IDLE_TIMEOUT{30'000};
inline constexpr milliseconds TRANSFER_IDLE_TIMEOUT{60'000};

// Which timeout; the reading algorithms name one for every read that has a deadline.
enum class TimeoutName { Connect, ShellIdle, ShellProbe, HilogIdle, InstallIdle, TransferIdle };

namespace seams {
// Replaces a timeout for the whole process; a zero duration restores the real one.
void set_timeout(TimeoutName which, milliseconds value);
}  // namespace seams

// The duration of a timeout: the constant above, or what the seam put in its place.
milliseconds timeout_of(TimeoutName which);

}  // namespace quillet
