/*
 * Keeps one atomic override per timeout, where zero means none, so timeout_of falls back to the
 * constant.
 */
#include "protocol/timeouts.hpp"

#include <atomic>
#include <iterator>

namespace quillet {

namespace {

// Ordered as TimeoutName's members, since both arrays are indexed by the enum's value.
constexpr milliseconds REAL[] = {CONNECT_TIMEOUT,    SHELL_IDLE_TIMEOUT,   SHELL_PROBE_TIMEOUT,
                                 HILOG_IDLE_TIMEOUT, INSTALL_IDLE_TIMEOUT, TRANSFER_IDLE_TIMEOUT};
std::atomic<long long> overrides[std::size(REAL)] = {};

}  // namespace

void seams::set_timeout(TimeoutName which, milliseconds value) {
    overrides[static_cast<int>(which)].store(value.count(), std::memory_order_relaxed);
}

milliseconds timeout_of(TimeoutName which) {
    auto i = static_cast<int>(which);
    long long o = overrides[i].load(std::memory_order_relaxed);
    // After set_timeout(ShellProbe, 5ms) this gives 5ms; setting 0 again gives 100ms.
    return o ? milliseconds(o) : REAL[i];
}

}  // namespace quillet
