#include "class_object.hpp"

#include "errors.hpp"
#include "instance.hpp"
#include "methods.hpp"
#include "surface.hpp"

namespace quillet::py {

namespace {

PyTypeObject* hdc_client_type_cache = nullptr;

// The new slot, for the class itself alone. CPython refuses a first argument that is no
// type, or a foreign type, before the slot runs; PyPy passes either on. An object that is
// no type must not even be read as one, and an object of another layout must never be
// allocated and filled.
PyObject* hdc_client_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return method_entry([&]() -> PyObject* {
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
                PyErr_Format(PyExc_TypeError,
                             "builtins.HdcClient.__new__(%s): %s is not a subtype of builtins.HdcClient", type->tp_name,
                             type->tp_name);
            return nullptr;
        }
        return construct_instance(type, args, kwargs);
    });
}

PyTypeObject* create_hdc_client_type() {
    PyType_Slot type_slots[] = {
        {Py_tp_doc, const_cast<char*>(surface::HDC_CLIENT_CLASS_DOC)},
        {Py_tp_new, reinterpret_cast<void*>(hdc_client_new)},
        {Py_tp_methods, HDC_CLIENT_METHODS.data()},
        {Py_tp_base, &PyBaseObject_Type},
        {Py_tp_dealloc, reinterpret_cast<void*>(hdc_client_dealloc)},
        {0, nullptr},
    };
    // No BASETYPE: the class cannot be subclassed. No GC, no dict, no weak references:
    // an instance refers to no Python object. The name is a literal because CPython
    // before 3.12 keeps pointing at it as tp_name.
    PyType_Spec spec = {"builtins.HdcClient", static_cast<int>(sizeof(HdcClientObject)), 0, Py_TPFLAGS_DEFAULT,
                        type_slots};
    PyObject* created = PyType_FromSpec(&spec);
    if (!created) return nullptr;
    // The lock may have been given up inside PyType_FromSpec; a class stored meanwhile stays.
    if (hdc_client_type_cache)
        Py_DECREF(created);
    else
        hdc_client_type_cache = reinterpret_cast<PyTypeObject*>(created);
    return hdc_client_type_cache;
}

}  // namespace

PyTypeObject* hdc_client_type() {
    if (hdc_client_type_cache) return hdc_client_type_cache;
    if (PyTypeObject* type = create_hdc_client_type()) return type;
    return raise_with_cause(PyExc_RuntimeError, "An error occurred while initializing class HdcClient");
}

PyTypeObject* require_hdc_client_type() {
    if (hdc_client_type_cache) return hdc_client_type_cache;
    if (PyTypeObject* type = hdc_client_type()) return type;
    PyErr_PrintEx(0);
    throw InternalFault("failed to create type object for HdcClient");
}

}  // namespace quillet::py
