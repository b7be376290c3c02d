/*
 * Builds the command-line flags of a transfer from its options, in a fixed order.
 */
#include <quillet/transfer_options.hpp>

namespace quillet {

std::string TransferOptions::to_flags() const {
    std::string flags;
    auto add = [&](bool set, const char* text) {
        if (!set) return;
        // Flags are separated by single spaces: hold_timestamp with compress gives "-a -z", and no
        // options give an empty string.
        if (!flags.empty()) flags += ' ';
        flags += text;
    };
    add(hold_timestamp, "-a");
    add(sync_mode, "-sync");
    add(compress, "-z");
    add(mode_sync, "-m");
    return flags;
}

}  // namespace quillet
