#pragma once

#include <string>

namespace quillet {

// The flags of a file transfer, in the order to_flags writes them.
struct TransferOptions {
    bool hold_timestamp = false;  // -a
    bool sync_mode = false;       // -sync
    bool compress = false;        // -z
    bool mode_sync = false;       // -m

    // The set flags joined by single blanks; empty when none is set.
    std::string to_flags() const;
};

}  // namespace quillet
