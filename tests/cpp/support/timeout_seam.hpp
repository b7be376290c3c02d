#pragma once
// Timeouts set through the seam for the life of an object, then restored.

#include <initializer_list>

#include "protocol/timeouts.hpp"

namespace quillet::test {

// Shortens one timeout.
struct ShortTimeout {
    TimeoutName which;
    ShortTimeout(TimeoutName w, milliseconds value) : which(w) { seams::set_timeout(w, value); }
    ~ShortTimeout() { seams::set_timeout(which, milliseconds(0)); }
};

// Sets every idle timeout (of shell, its probe, hilog, install and the transfers) to `value`.
struct IdleTimeouts {
    explicit IdleTimeouts(milliseconds value) { set(value); }
    ~IdleTimeouts() { set(milliseconds(0)); }
    static void set(milliseconds value) {
        for (auto t : {TimeoutName::ShellIdle, TimeoutName::ShellProbe, TimeoutName::HilogIdle,
                       TimeoutName::InstallIdle, TimeoutName::TransferIdle})
            seams::set_timeout(t, value);
    }
};

}  // namespace quillet::test
