#pragma once
// fport, rport and fport rm: one reply each, read without a deadline. Only the removal
// judges its reply: one that begins with "[Fail]" is refused.

#include <string_view>

#include "protocol/reading/one_reply.hpp"

namespace quillet {

inline constexpr std::string_view FAIL_PREFIX = "[Fail]";

// HdcError::Protocol carrying the whole reply when it begins with FAIL_PREFIX, else the reply.
Result<TextBuffer> fport_remove_reply(TextBuffer reply);

}  // namespace quillet
