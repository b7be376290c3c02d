#pragma once
// The few places where the interpreters the module is built for differ. PyPy 3.9 (and
// CPython before 3.11) lack PyType_GetName and PyType_GetQualName; the fallbacks read
// the same names through the type's attributes. Only CPython has subinterpreters. And
// only CPython lets a str's storage be written, which the collected outputs use
// (str_output.hpp).

#include <Python.h>

namespace quillet::py {

// The type's __name__ as a new str reference, or null with an exception set.
inline PyObject* type_name(PyTypeObject* type) {
#if defined(PYPY_VERSION) || PY_VERSION_HEX < 0x030B0000
    return PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__name__");
#else
    return PyType_GetName(type);
#endif
}

// Whether this is the process's first interpreter; PyPy has no other.
inline bool in_main_interpreter() {
#if defined(PYPY_VERSION)
    return true;
#else
    return PyInterpreterState_Get() == PyInterpreterState_Main();
#endif
}

// The type's __qualname__ as a new str reference, or null with an exception set.
inline PyObject* type_qualname(PyTypeObject* type) {
#if defined(PYPY_VERSION) || PY_VERSION_HEX < 0x030B0000
    return PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__qualname__");
#else
    return PyType_GetQualName(type);
#endif
}

}  // namespace quillet::py

namespace quillet::py {

// CPython lets the storage of a new str be written before anyone else sees the object,
// and grows it in place while its only reference is ours; PyPy's cpyext keeps its own
// copy of a str's text, so there a collected output is decoded once from the library's
// buffer instead.
#if defined(PYPY_VERSION)
inline constexpr bool STR_STORAGE_WRITABLE = false;
#else
inline constexpr bool STR_STORAGE_WRITABLE = true;
#endif

// A new compact ASCII str of `length` characters whose text is still to be written, or
// null with an exception set. CPython only.
inline PyObject* new_ascii_str(Py_ssize_t length) {
#if defined(PYPY_VERSION)
    (void)length;
    PyErr_SetString(PyExc_SystemError, "str storage is not writable here");
    return nullptr;
#else
    return PyUnicode_New(length, 127);
#endif
}

// The text of a str made by new_ascii_str. CPython only.
inline char* ascii_str_data(PyObject* str) {
#if defined(PYPY_VERSION)
    (void)str;
    return nullptr;
#else
    return static_cast<char*>(PyUnicode_DATA(str));
#endif
}

}  // namespace quillet::py
