#pragma once
// The one way a text of the library becomes a str, for results and collected outputs
// alike. The library has checked the text as UTF-8. ASCII text of two or more
// characters is copied into a new str as it is, where decoding would look at it again
// (CPython only); any other text is decoded once, whose own ASCII path is the one scan of
// a text not known to be ASCII, and leaves strs of no or one character to the
// interpreter's shared ones.

#include <Python.h>

#include <string_view>

namespace quillet::py {

// A new str of `text`; `ascii`: the library knows it to be all ASCII. Throws InternalFault
// "Python API call failed" when the interpreter cannot make it.
PyObject* str_from_text(std::string_view text, bool ascii);

}  // namespace quillet::py
