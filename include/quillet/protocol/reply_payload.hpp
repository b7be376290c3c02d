#pragma once
// What a received payload gives as reply text, and what the shell's probe takes of one.

#include <cstddef>
#include <string_view>

#include <quillet/error/hdc_error.hpp>
#include <quillet/protocol/text_buffer.hpp>

namespace quillet {

// The bytes of `buffer` from `start` on are one payload; turns them into reply text in
// place: a leading reply code is dropped, and the rest must be valid UTF-8. Returns the
// text's length; on HdcError::Utf8 (carrying the bytes after the code) the buffer is cut
// back to `start`.
Result<std::size_t> reply_text_in_place(TextBuffer& buffer, std::size_t start);

// The bytes of a probe payload that become text: a 1-byte payload whole, a longer one
// without its first two bytes, whatever they are.
inline std::string_view probe_payload_bytes(std::string_view payload) {
    return payload.size() == 1 ? payload : payload.substr(2);
}

}  // namespace quillet
