#pragma once

#include <Python.h>

namespace quillet::py {

// The twelve methods of HdcClient followed by the all-zero terminator. The class keeps
// pointers into it for the rest of the process.
extern PyMethodDef HDC_CLIENT_METHODS[13];

}  // namespace quillet::py
