#include "results.hpp"

#include <utility>

#include "errors.hpp"
#include "owned_ref.hpp"

namespace quillet::py {

namespace {

PyObject* make_str(const char* data, std::size_t size) {
    // An empty buffer may have no storage at all.
    PyObject* text = PyUnicode_FromStringAndSize(size ? data : "", static_cast<Py_ssize_t>(size));
    if (!text) api_call_failed();
    return text;
}

}  // namespace

PyObject* text_result(Result<TextBuffer> result) {
    if (!result) return raise_client_error(std::move(result.error()));
    PyObject* text = make_str(result->data(), result->size());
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
        PyObject* text = PyUnicode_FromStringAndSize(texts[i].data(), static_cast<Py_ssize_t>(texts[i].size()));
        if (!text) api_call_failed();  // the list goes on the way out, after the printing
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
