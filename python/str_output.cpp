#include "str_output.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "errors.hpp"
#include "interpreter_differences.hpp"
#include "protocol/per_thread.hpp"
#include "str_from_text.hpp"

namespace quillet::py {

namespace {

// The small-output buffer this thread keeps between calls, while no output holds it.
// Found as the library finds its per-thread caches: one load of an initial-exec pointer,
// where a plain thread_local in a module the interpreter loads costs a call of
// __tls_get_addr on every collecting call.
struct SmallBuffer {
    char* kept = nullptr;
    ~SmallBuffer() { std::free(kept); }
};

char* take_small_buffer() {
    SmallBuffer* own = PerThread<SmallBuffer>::get();  // null once the thread's objects are gone
    if (char* kept = own ? std::exchange(own->kept, nullptr) : nullptr) return kept;
    auto* fresh = static_cast<char*>(std::malloc(StrOutput::MOVE_AT));
    if (!fresh) throw std::bad_alloc();
    return fresh;
}

void give_back_small_buffer(char* buffer) noexcept {
    SmallBuffer* own = PerThread<SmallBuffer>::existing();
    if (own && !own->kept)
        own->kept = buffer;
    else
        std::free(buffer);
}

// The str an output moves into, of at least `capacity` characters (set to what it has):
// STR_CAPACITY when the interpreter can have that much, else just what was asked for.
PyObject* moved_output_str(std::size_t& capacity) {
    const std::size_t large = std::max(capacity, StrOutput::STR_CAPACITY);
    if (PyObject* str = new_ascii_str(static_cast<Py_ssize_t>(large))) {
        capacity = large;
        return str;
    }
    // Only the output's own size is needed; a limit on the address space or strict
    // overcommit may refuse the rest.
    if (!PyErr_ExceptionMatches(PyExc_MemoryError)) api_call_failed();
    PyErr_Clear();
    PyObject* str = new_ascii_str(static_cast<Py_ssize_t>(capacity));
    if (!str) api_call_failed();
    return str;
}

}  // namespace

TextBuffer StrOutput::buffer() {
    if constexpr (STR_STORAGE_WRITABLE) return TextBuffer(*this);
    return TextBuffer();
}

char* StrOutput::grow(char* data, std::size_t size, std::size_t& capacity) {
    if (!data && capacity <= MOVE_AT) {
        capacity = MOVE_AT;
        return take_small_buffer();
    }
    if (!str_) {
        PyObject* str = moved_output_str(capacity);
        if (size) std::memcpy(ascii_str_data(str), data, size);
        if (data) give_back_small_buffer(data);
        str_ = str;
    } else if (PyUnicode_Resize(&str_, static_cast<Py_ssize_t>(capacity)) < 0) {
        api_call_failed();  // str_ is left as it was, and released with the buffer
    }
    return ascii_str_data(str_);
}

void StrOutput::release(char* data, std::size_t) noexcept {
    if (str_ && data == ascii_str_data(str_))
        Py_CLEAR(str_);
    else
        give_back_small_buffer(data);
}

PyObject* StrOutput::finish(TextBuffer& text) {
    if (str_ && text.ascii() && text.data() == ascii_str_data(str_)) {
        // Collected into our str: that str is the result, shrunk to the text's length.
        const auto size = static_cast<Py_ssize_t>(text.size());
        PyObject* result = std::exchange(str_, nullptr);
        text.disown();
        if (PyUnicode_Resize(&result, size) < 0) {
            Py_DECREF(result);
            api_call_failed();
        }
        return result;
    }
    PyObject* result = str_from_text(text.view(), text.ascii());
    text.release();
    return result;
}

}  // namespace quillet::py
