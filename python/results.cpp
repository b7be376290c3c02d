/*
 * Turns the library's results into Python objects. Each function first checks the Result, and an
 * error is handed to raise_client_error, which sets the exception and returns null. Otherwise each
 * text becomes a str through str_from_text, or through the StrOutput it was collected into.
 */
#include "results.hpp"

#include <utility>

#include "errors.hpp"
#include "owned_ref.hpp"
#include "str_from_text.hpp"

namespace quillet::py {

PyObject* text_result(Result<TextBuffer> result) {
    if (!result) return raise_client_error(std::move(result.error()));
    PyObject* str = str_from_text(result->view(), result->ascii());
    TextBuffer().swap(*result);  // the library's copy is not needed any more
    return str;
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
        PyObject* str = str_from_text(texts[i]);
        // PyList_SET_ITEM takes over the reference to str without a check, so each slot is filled
        // exactly once. Each device text is freed right after it is copied, so at most one text is
        // held in both forms at a time.
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), str);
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
