#include "results.hpp"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "compat.hpp"
#include "errors.hpp"
#include "owned_ref.hpp"

namespace quillet::py {

namespace {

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

// A str of text the library has checked as UTF-8. ASCII text is copied into a new str
// as it is, where decoding would look at it twice more (CPython only; the interpreter's
// own shared strs of no or one character are left to it).
PyObject* make_str(std::string_view text, bool ascii) {
    PyObject* str;
    if (STR_STORAGE_WRITABLE && ascii && text.size() > 1) {
        str = new_ascii_str(static_cast<Py_ssize_t>(text.size()));
        if (str) std::memcpy(ascii_str_data(str), text.data(), text.size());
    } else {
        // An empty buffer may have no storage at all.
        str = PyUnicode_FromStringAndSize(text.empty() ? "" : text.data(), static_cast<Py_ssize_t>(text.size()));
    }
    if (!str) api_call_failed();
    return str;
}

}  // namespace

PyObject* text_result(Result<TextBuffer> result) {
    if (!result) return raise_client_error(std::move(result.error()));
    PyObject* text = make_str(result->view(), result->ascii());
    TextBuffer().swap(*result);  // the library's copy is not needed any more
    return text;
}

PyObject* text_result(Result<TextBuffer> result, StrOutput& output) {
    if (!result) return raise_client_error(std::move(result.error()));
    return output.finish(*result);
}

PyObject* list_result(Result<std::vector<std::string>> result) {
    if (!result) return raise_client_error(std::move(result.error()));
    std::vector<std::string>& texts = *result;
    OwnedRef list(PyList_New(static_cast<Py_ssize_t>(texts.size())));
    if (!list) api_call_failed();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // A failure leaves the list to go on the way out, after the printing.
        PyObject* text = make_str(texts[i], all_ascii(texts[i]));
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), text);
        std::string().swap(texts[i]);
    }
    return list.release();
}

PyObject* none_result(Status result) {
    if (!result) return raise_client_error(std::move(result.error()));
    Py_INCREF(Py_None);
    return Py_None;
}

}  // namespace quillet::py
