#pragma once
// The one way a text of the library becomes a str, for results and collected outputs
// alike. The library has checked the text as UTF-8. ASCII text of two or more
// characters is copied into a new str as it is, where decoding would look at it again
// (CPython only); any other text is decoded once, and strs of no or one character are
// left to the interpreter's shared ones.

#include <Python.h>

#include <string_view>

namespace quillet::py {

// A new str of `text`, whose ASCII mark the library keeps (`ascii`: all ASCII). Throws
// InternalFault "Python API call failed" when the interpreter cannot make it.
PyObject* str_from_text(std::string_view text, bool ascii);

// The same for a text without a mark (a device line): looked at for ASCII first, since
// for a short line a scan and a copy cost less than the decoder's own setup.
PyObject* str_from_text(std::string_view text);

}  // namespace quillet::py
