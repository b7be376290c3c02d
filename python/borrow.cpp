/*
 * Takes exclusive use of an HdcClient for one call: it checks the object's type and that it holds
 * a client, then claims the borrow flag from 0 to -1 and keeps a reference, which the destructor
 * gives back only after a successful claim.
 */
#include "borrow.hpp"

#include "arguments.hpp"
#include "class_object.hpp"
#include "errors.hpp"

namespace quillet::py {

ClientBorrow::ClientBorrow(PyObject* self) {
    PyTypeObject* type = require_hdc_client_type();
    if (Py_TYPE(self) != type && !PyType_IsSubtype(Py_TYPE(self), type)) {
        raise_conversion_error(Py_TYPE(self), CLIENT_TARGET);
        return;
    }
    auto* object = reinterpret_cast<HdcClientObject*>(self);
    if (!object->client) {
        raise_client_error(HdcError::NotConnected{});
        return;
    }
    Py_ssize_t expected = 0;
    // Any nonzero flag means a use of this object is already under way, possibly Python code run
    // inside this same call, so the taker fails at once instead of waiting.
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
