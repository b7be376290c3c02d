// Construction (behind the class's new slot, which has checked the type): arguments ->
// addr text -> connect and handshake (interpreter lock held) -> allocate -> move the
// client in. Any failure before the allocation leaves nothing behind; a failed
// allocation destroys the connected client again.
// Deallocation: destroy the client (event loop, then socket), free, drop the type.

#include "instance.hpp"

#include <memory>
#include <new>
#include <utility>

#include "errors.hpp"
#include "surface.hpp"

namespace quillet::py {

PyObject* construct_instance(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static constexpr const auto& signature = surface::HDC_CLIENT_NEW;
    PyObject* slots[signature.COUNT] = {};
    if (!extract_arguments(signature.arguments, args, kwargs, slots)) return nullptr;
    const auto values = signature.convert(slots);
    if (!values) return nullptr;
    const auto& [addr] = *values;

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
