// Construction: the type (a type, and the class itself) -> arguments -> addr text ->
// connect and handshake (interpreter lock held) -> allocate -> move the client in. Any
// failure before the allocation leaves nothing behind; a failed allocation destroys the
// connected client again.
// Deallocation: destroy the client (event loop, then socket), free, drop the type.

#include "instance.hpp"

#include <memory>
#include <new>
#include <utility>

#include "arguments.hpp"
#include "class_object.hpp"
#include "errors.hpp"

namespace quillet::py {

namespace {

constexpr const char* NEW_PARAMETERS[] = {"addr"};
constexpr ArgumentTable NEW_ARGUMENTS{"__new__", NEW_PARAMETERS, 1};

PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    // CPython refuses a first argument that is no type, or a foreign type, before the new
    // slot runs; PyPy passes either on. An object that is no type must not even be read
    // as one, and an object of another layout must never be allocated and filled here.
    if (!PyType_Check(reinterpret_cast<PyObject*>(type))) {
        PyErr_Format(PyExc_TypeError, "builtins.HdcClient.__new__(X): X is not a type object (%s)",
                     Py_TYPE(type)->tp_name);
        return nullptr;
    }
    PyTypeObject* hdc_client = require_hdc_client_type();
    if (type != hdc_client) {
        if (PyType_IsSubtype(type, hdc_client))
            PyErr_SetString(PyExc_TypeError, "type 'builtins.HdcClient' is not an acceptable base type");
        else
            PyErr_Format(PyExc_TypeError, "builtins.HdcClient.__new__(%s): %s is not a subtype of builtins.HdcClient",
                         type->tp_name, type->tp_name);
        return nullptr;
    }
    PyObject* slots[1] = {};
    if (!extract_arguments(NEW_ARGUMENTS, args, kwargs, slots)) return nullptr;
    std::string_view addr;
    if (!convert_text(slots[0], "addr", addr)) return nullptr;

    Result<BlockingHdcClient> connected = BlockingHdcClient::connect(addr);
    if (!connected) return raise_client_error(std::move(connected.error()));

    allocfunc allocate = type->tp_alloc ? type->tp_alloc : PyType_GenericAlloc;
    PyObject* self = allocate(type, 0);
    if (!self) return keep_pending_error();  // `connected` goes out of scope here and closes the connection
    auto* object = reinterpret_cast<HdcClientObject*>(self);
    new (&object->client) std::optional<BlockingHdcClient>(std::move(*connected));
    new (&object->borrow_flag) std::atomic<Py_ssize_t>(0);
    return self;
}

}  // namespace

PyObject* hdc_client_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return method_entry([&] { return construct(type, args, kwargs); });
}

void hdc_client_dealloc(PyObject* self) {
    dealloc_entry([self] {
        auto* object = reinterpret_cast<HdcClientObject*>(self);
        PyTypeObject* type = Py_TYPE(self);
        // The connection goes first, so that it is closed even if the memory cannot be released.
        std::destroy_at(&object->client);
        std::destroy_at(&object->borrow_flag);
        freefunc release = type->tp_free;
        if (!release) throw InternalFault("HdcClient type has no free slot");
        release(self);
        // Instances of a heap type hold a reference to it.
        if (type->tp_flags & Py_TPFLAGS_HEAPTYPE) Py_DECREF(type);
    });
}

}  // namespace quillet::py
