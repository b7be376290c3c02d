#include "str_from_text.hpp"

#include <cstring>

#include "errors.hpp"
#include "interpreter_differences.hpp"

namespace quillet::py {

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

}  // namespace quillet::py
