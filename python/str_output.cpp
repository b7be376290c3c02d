#include "str_output.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "compat.hpp"
#include "errors.hpp"

namespace quillet::py {

TextBuffer StrOutput::buffer() {
    if constexpr (STR_STORAGE_WRITABLE) return TextBuffer(*this);
    return TextBuffer();
}

char* StrOutput::grow(char* data, std::size_t size, std::size_t& capacity) {
    if (!str_ && capacity < MOVE_AT) {
        void* grown = std::realloc(data, capacity);
        if (!grown) throw std::bad_alloc();
        return static_cast<char*>(grown);
    }
    if (!str_) {
        capacity = std::max(capacity, STR_CAPACITY);
        PyObject* text = new_ascii_str(static_cast<Py_ssize_t>(capacity));
        if (!text) throw std::bad_alloc();
        if (size) std::memcpy(ascii_str_data(text), data, size);
        std::free(data);
        str_ = text;
    } else if (PyUnicode_Resize(&str_, static_cast<Py_ssize_t>(capacity)) < 0) {
        throw std::bad_alloc();  // str_ is left as it was, and released with the buffer
    }
    return ascii_str_data(str_);
}

void StrOutput::release(char* data, std::size_t) noexcept {
    if (str_ && data == ascii_str_data(str_))
        Py_CLEAR(str_);
    else
        std::free(data);
}

PyObject* StrOutput::finish(TextBuffer& text) {
    const auto size = static_cast<Py_ssize_t>(text.size());
    PyObject* result;
    if (!text.ascii() || !STR_STORAGE_WRITABLE) {
        // An empty buffer may have no storage at all.
        result = PyUnicode_DecodeUTF8(size ? text.data() : "", size, nullptr);
    } else if (str_ && text.data() == ascii_str_data(str_)) {
        result = std::exchange(str_, nullptr);
        text.disown();
        if (PyUnicode_Resize(&result, size) < 0) Py_CLEAR(result);
    } else {
        result = new_ascii_str(size);
        if (result && size) std::memcpy(ascii_str_data(result), text.data(), text.size());
    }
    text.release();
    if (!result) api_call_failed();
    return result;
}

}  // namespace quillet::py
