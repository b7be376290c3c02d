#pragma once
// The idle deadlines. Tests shorten them through the seam below; nothing else changes them.

#include <atomic>
#include <chrono>

namespace quillet {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline constexpr milliseconds CONNECT_TIMEOUT{10'000};
inline constexpr milliseconds SHELL_IDLE_TIMEOUT{5'000};
inline constexpr milliseconds SHELL_PROBE_TIMEOUT{100};
inline constexpr milliseconds HILOG_IDLE_TIMEOUT{5'000};
inline constexpr milliseconds INSTALL_IDLE_TIMEOUT{30'000};
inline constexpr milliseconds TRANSFER_IDLE_TIMEOUT{60'000};

enum class Deadline { Connect, ShellIdle, ShellProbe, HilogIdle, InstallIdle, TransferIdle };

namespace seams {
// Replaces a deadline for the whole process; a zero duration restores the real one.
void set_deadline(Deadline which, milliseconds value);
}

milliseconds deadline_of(Deadline which);

}  // namespace quillet
