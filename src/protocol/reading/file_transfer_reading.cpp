/*
 * Checks the two paths of a file transfer before any reading starts.
 */
#include "protocol/reading/file_transfer_reading.hpp"

namespace quillet {

namespace {

// Refuses an empty path and any path holding a NUL, such as "a\0b".
bool valid_path(std::string_view path) { return !path.empty() && path.find('\0') == std::string_view::npos; }

}  // namespace

Status check_transfer_paths(std::string_view first, std::string_view second) {
    if (!valid_path(first) || !valid_path(second)) return fail(HdcError::protocol("Invalid file path"));
    return {};
}

}  // namespace quillet
