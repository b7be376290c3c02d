/*
 * Makes a str from a library text. Where the str's storage is writable, ASCII text of two or more
 * bytes is copied straight into a new compact ASCII str; any other text goes through the UTF-8
 * decoder. The unmarked overload finds the ASCII mark itself with all_ascii.
 */
#include "str_from_text.hpp"

#include <cstdint>
#include <cstring>

#include "errors.hpp"
#include "interpreter_differences.hpp"

namespace quillet::py {

namespace {

// ORs every byte together, eight at a time through memcpy so that alignment does not matter, then
// the tail. Any byte with its high bit set leaves a bit in that lane's 0x80. For example, "ab\xc3"
// sets 0x80 in seen and gives false.
bool all_ascii(std::string_view text) {
    std::uint64_t seen = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        seen |= word;
    }
    for (; i < text.size(); ++i) seen |= static_cast<unsigned char>(text[i]);
    return (seen & 0x8080808080808080u) == 0;
}

}  // namespace

PyObject* str_from_text(std::string_view text, bool ascii) {
    PyObject* str;
    if (STR_STORAGE_WRITABLE && ascii && text.size() > 1) {
        str = new_ascii_str(static_cast<Py_ssize_t>(text.size()));
        if (str) std::memcpy(ascii_str_data(str), text.data(), text.size());
    } else {
        // An empty text may have no storage at all.
        str = PyUnicode_FromStringAndSize(text.empty() ? "" : text.data(), static_cast<Py_ssize_t>(text.size()));
    }
    if (!str) api_call_failed();
    return str;
}

PyObject* str_from_text(std::string_view text) { return str_from_text(text, STR_STORAGE_WRITABLE && all_ascii(text)); }

}  // namespace quillet::py
