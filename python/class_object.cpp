#include "class_object.hpp"

#include "docs.hpp"
#include "errors.hpp"
#include "instance.hpp"
#include "methods.hpp"

namespace quillet::py {

namespace {

PyTypeObject* hdc_client_type_cache = nullptr;

PyTypeObject* create_hdc_client_type() {
    PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>(docs::HDC_CLIENT_CLASS_DOC)},
        {Py_tp_new, reinterpret_cast<void*>(hdc_client_new)},
        {Py_tp_methods, HDC_CLIENT_METHODS},
        {Py_tp_base, &PyBaseObject_Type},
        {Py_tp_dealloc, reinterpret_cast<void*>(hdc_client_dealloc)},
        {0, nullptr},
    };
    // No BASETYPE: the class cannot be subclassed. No GC, no dict, no weak references:
    // an instance refers to no Python object. The name is a literal because CPython
    // before 3.12 keeps pointing at it as tp_name.
    PyType_Spec layout = {"builtins.HdcClient", static_cast<int>(sizeof(HdcClientObject)), 0, Py_TPFLAGS_DEFAULT,
                          slots};
    PyObject* created = PyType_FromSpec(&layout);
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
