#pragma once
// Where a collecting command (shell, hilog, install, the transfers) keeps its output until
// it becomes the call's str, so that the text crosses fresh memory once on CPython.
//
// Flow: a small output collects in a buffer of MOVE_AT bytes that the thread keeps from
// call to call (a fresh one per call would make glibc give the top of its heap back and
// fault it in again every time). Once the output outgrows MOVE_AT, it moves into the
// storage of a compact ASCII str of at least STR_CAPACITY characters: glibc maps an
// allocation that large on its own, so the pages are faulted in only as the text arrives
// and growing it (PyUnicode_Resize while ours is the only reference) is an mremap, not a
// copy. Where the address space for that much cannot be had (a limit on it, strict
// overcommit), the str has the capacity the buffer asks for and grows with it,
// geometrically, in the same way (glibc may copy then). Then the library receives
// straight into the str. At the end an ASCII text collected into the str is that str,
// shrunk to its length; any other becomes a str as every text of the library does
// (str_from_text.hpp). On PyPy the output collects in the library's own buffer. A failed
// call releases whatever was collected; no str is seen before the call succeeds. A str
// that the interpreter cannot make, while collecting or at the end, prints the
// interpreter's exception and throws InternalFault "Python API call failed".

#include <Python.h>

#include <cstddef>

#include <quillet/text_buffer.hpp>

namespace quillet::py {

class StrOutput final : public TextStorage {
public:
    static constexpr std::size_t MOVE_AT = 256 * 1024;
    static constexpr std::size_t STR_CAPACITY = (32u << 20) + 1;  // past glibc's largest mmap threshold

    StrOutput() = default;
    StrOutput(const StrOutput&) = delete;
    StrOutput& operator=(const StrOutput&) = delete;
    ~StrOutput() { Py_XDECREF(str_); }

    // The empty buffer for the library to collect into; it must not outlive this object.
    TextBuffer buffer();
    // The collected text as a new str; `text` is left empty. Throws InternalFault when the
    // interpreter cannot make the str.
    PyObject* finish(TextBuffer& text);

private:
    char* grow(char* data, std::size_t size, std::size_t& capacity) override;
    void release(char* data, std::size_t capacity) noexcept override;

    PyObject* str_ = nullptr;  // owned until finish() hands it out
};

}  // namespace quillet::py
