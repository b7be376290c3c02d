#pragma once
// list targets and wait: one reply each, read without a deadline.

#include <string>
#include <vector>

#include "protocol/reading/one_reply.hpp"

namespace quillet {

// The trimmed non-empty lines of the reply.
Result<std::vector<std::string>> list_targets_reply(TextBuffer reply);

// The trimmed piece of the reply after its first "is ", up to the next one.
Result<TextBuffer> wait_for_device_reply(TextBuffer reply);

}  // namespace quillet
