#include "client_borrow.hpp"

#include "errors.hpp"

namespace quillet::py {

ClientBorrow::ClientBorrow(PyObject* self) {
    // The interpreter has checked the type of `self` already: a method descriptor of
    // HdcClient refuses any other object before the method runs.
    auto* object = reinterpret_cast<HdcClientObject*>(self);
    if (!object->client) {
        raise_client_error(HdcError::NotConnected{});
        return;
    }
    Py_ssize_t expected = 0;
    if (!object->borrow_flag.compare_exchange_strong(expected, -1, std::memory_order_acquire)) {
        PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
        return;
    }
    Py_INCREF(self);
    object_ = object;
}

ClientBorrow::~ClientBorrow() {
    if (!object_) return;
    object_->borrow_flag.store(0, std::memory_order_release);
    Py_DECREF(reinterpret_cast<PyObject*>(object_));
}

}  // namespace quillet::py
