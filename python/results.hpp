#pragma once
// Library results as Python objects: a text as str (one copy, straight from the
// library's buffer, or for a collected output the str it was collected into), a list of
// texts as list of str, nothing as None; an HdcError as RuntimeError.

#include <Python.h>

#include <string>
#include <vector>

#include <quillet/hdc_error.hpp>
#include <quillet/text_buffer.hpp>
#include "str_output.hpp"

namespace quillet::py {

PyObject* text_result(Result<TextBuffer> result);
PyObject* text_result(Result<TextBuffer> result, StrOutput& output);
PyObject* list_result(Result<std::vector<std::string>> result);
PyObject* none_result(Status result);

}  // namespace quillet::py
