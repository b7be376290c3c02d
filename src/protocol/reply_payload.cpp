/*
 * Turns the bytes just appended at `start` into reply text in place: it drops a known 2-byte code,
 * then checks the UTF-8 from `start` on. Earlier text in the buffer is left as it is. Example:
 * bytes 01 00 'o' 'k' at start 10 carry the listed code 1, so the size becomes 12 and the result
 * is 2.
 */
#include <quillet/protocol/reply_payload.hpp>

#include <cstring>
#include <string>

#include <quillet/protocol/reply_code.hpp>
#include <quillet/protocol/utf8.hpp>

namespace quillet {

Result<std::size_t> reply_text_in_place(TextBuffer& buffer, std::size_t start) {
    std::size_t length = buffer.size() - start;
    if (std::size_t code = reply_prefix_length(buffer.view().substr(start)); code) {
        std::memmove(buffer.data() + start, buffer.data() + start + code, length - code);
        length -= code;
        buffer.set_size(start + length);
    }
    // On a bad sequence, the error holds this reply's text and an offset that counts from `start`.
    // The buffer is cut back to `start`, so the rejected reply leaves nothing behind.
    if (auto bad = utf8::find_invalid(buffer.view(), start)) {
        HdcError::Utf8 error{std::string(buffer.view().substr(start)), bad->index - start, bad->sequence_length};
        buffer.set_size(start);
        return fail(std::move(error));
    }
    return length;
}

}  // namespace quillet
