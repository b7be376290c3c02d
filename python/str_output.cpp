#include "str_output.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "compat.hpp"
#include "errors.hpp"

namespace quillet::py {

namespace {

// The small-output buffer of this thread, while no output holds it.
thread_local struct Scratch {
    char* kept = nullptr;
    ~Scratch() {
        std::free(kept);
        kept = nullptr;
    }
} scratch;

char* take_scratch() {
    if (char* kept = std::exchange(scratch.kept, nullptr)) return kept;
    auto* fresh = static_cast<char*>(std::malloc(StrOutput::MOVE_AT));
    if (!fresh) throw std::bad_alloc();
    return fresh;
}

void give_scratch(char* buffer) noexcept {
    if (scratch.kept)
        std::free(buffer);
    else
        scratch.kept = buffer;
}

// The str an output moves into, of at least `capacity` characters (set to what it has):
// STR_CAPACITY when the interpreter can have that much, else just what was asked for.
PyObject* moved_output_str(std::size_t& capacity) {
    const std::size_t large = std::max(capacity, StrOutput::STR_CAPACITY);
    if (PyObject* text = new_ascii_str(static_cast<Py_ssize_t>(large))) {
        capacity = large;
        return text;
    }
    // Only the output's own size is needed; a limit on the address space or strict
    // overcommit may refuse the rest.
    if (!PyErr_ExceptionMatches(PyExc_MemoryError)) api_call_failed();
    PyErr_Clear();
    PyObject* text = new_ascii_str(static_cast<Py_ssize_t>(capacity));
    if (!text) api_call_failed();
    return text;
}

}  // namespace

TextBuffer StrOutput::buffer() {
    if constexpr (STR_STORAGE_WRITABLE) return TextBuffer(*this);
    return TextBuffer();
}

char* StrOutput::grow(char* data, std::size_t size, std::size_t& capacity) {
    if (!data && capacity <= MOVE_AT) {
        capacity = MOVE_AT;
        return take_scratch();
    }
    if (!str_) {
        PyObject* text = moved_output_str(capacity);
        if (size) std::memcpy(ascii_str_data(text), data, size);
        if (data) give_scratch(data);
        str_ = text;
    } else if (PyUnicode_Resize(&str_, static_cast<Py_ssize_t>(capacity)) < 0) {
        api_call_failed();  // str_ is left as it was, and released with the buffer
    }
    return ascii_str_data(str_);
}

void StrOutput::release(char* data, std::size_t) noexcept {
    if (str_ && data == ascii_str_data(str_))
        Py_CLEAR(str_);
    else
        give_scratch(data);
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
