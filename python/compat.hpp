#pragma once
// The few places where the interpreters the module is built for differ. PyPy 3.9 (and
// CPython before 3.11) lack PyType_GetName and PyType_GetQualName; the fallbacks read
// the same names through the type's attributes.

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

// The type's __qualname__ as a new str reference, or null with an exception set.
inline PyObject* type_qualname(PyTypeObject* type) {
#if defined(PYPY_VERSION) || PY_VERSION_HEX < 0x030B0000
    return PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__qualname__");
#else
    return PyType_GetQualName(type);
#endif
}

}  // namespace quillet::py
