#pragma once
// The HdcClient instance: a connected BlockingHdcClient and the flag that keeps two
// calls off it. The constructor connects before the instance is allocated, so an
// instance it makes never exists without its client; deallocation closes the connection.
// An instance made around the constructor (object.__new__ on PyPy, a replaced __new__)
// is all zeros: its client is empty, every method refuses it and deallocation skips it.

#include <Python.h>

#include <atomic>
#include <optional>

#include <quillet/blocking_hdc_client.hpp>

namespace quillet::py {

struct HdcClientObject {
    PyObject_HEAD std::optional<BlockingHdcClient> client;  // engaged by hdc_client_new, destroyed by dealloc
    std::atomic<Py_ssize_t> borrow_flag;                    // 0 free, -1 taken by a running call
};

// Allocation slots hand out memory aligned for the interpreter's own objects only.
static_assert(alignof(HdcClientObject) <= 16);
static_assert(std::atomic<Py_ssize_t>::is_always_lock_free);

// The construction behind the class's new slot, for `type` the class itself: arguments,
// connect, allocation. A new reference, or null with the exception set.
PyObject* construct_instance(PyTypeObject* type, PyObject* args, PyObject* kwargs);

// The class's dealloc slot.
void hdc_client_dealloc(PyObject* self);

}  // namespace quillet::py
