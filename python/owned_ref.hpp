#pragma once
// A strong reference with one owner, dropped when the owner goes: also when an internal
// fault unwinds past it, which is when a bare reference would leak.

#include <Python.h>

#include <memory>

namespace quillet::py {

struct DropReference {
    void operator()(PyObject* object) const noexcept { Py_DECREF(object); }
};

using OwnedRef = std::unique_ptr<PyObject, DropReference>;

}  // namespace quillet::py
