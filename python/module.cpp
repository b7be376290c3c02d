// Import: PyInit_quillet_py -> (not the main interpreter? refuse) -> (cached module?
// return it) -> make the internal-fault class -> create the module -> populate it (class
// object, __all__, HdcClient) -> cache it. The cache makes a repeated initialisation
// return the same module; a failed one caches nothing and destroys its half-built module,
// so a later import starts again. The module, its class and the caches are the process's,
// so only the main interpreter may have them: an interpreter that ends clears the modules
// it imported, and would empty the main interpreter's.

#include <Python.h>

#include <string>

#include "arguments.hpp"
#include "class_object.hpp"
#include "errors.hpp"
#include "interpreter_differences.hpp"
#include "owned_ref.hpp"
#include "surface.hpp"

namespace quillet::py {

namespace {

constexpr int API_VERSION = 1013;

PyModuleDef MODULE_DEF = {
    PyModuleDef_HEAD_INIT,
    "quillet_py",
    surface::MODULE_DOC,
    0,        // no per-module state
    nullptr,  // no module functions
    nullptr,  // single-phase initialisation
    nullptr,
    nullptr,
    nullptr,
};

PyObject* module_cache = nullptr;
PyObject* all_name = nullptr;  // interned "__all__", kept for the process

PyObject* new_str(const char* text, Py_ssize_t size) {
    PyObject* object = PyUnicode_FromStringAndSize(text, size);
    if (!object) api_call_failed();
    return object;
}

PyObject* interned_all_name() {
    if (!all_name) {
        PyObject* name = new_str("__all__", 7);
        PyUnicode_InternInPlace(&name);
        if (!name) api_call_failed();
        all_name = name;
    }
    return all_name;
}

// The module's __all__ list (a new reference), created when the module has none.
PyObject* all_list(PyObject* module) {
    PyObject* name = interned_all_name();
    PyObject* found = PyObject_GetAttr(module, name);
    if (found) {
        if (PyList_Check(found)) return found;
        raise_conversion_error(Py_TYPE(found), LIST_TARGET);
        Py_DECREF(found);
        return nullptr;
    }
    PyObject* error = take_pending_error();
    if (!error || !PyErr_GivenExceptionMatches(error, PyExc_AttributeError)) {
        restore_error(error);
        return nullptr;
    }
    Py_DECREF(error);
    PyObject* list = PyList_New(0);
    if (!list) api_call_failed();
    if (PyObject_SetAttr(module, name, list) < 0) {
        Py_DECREF(list);
        return nullptr;
    }
    return list;
}

bool populate_module(PyObject* module) {
    PyTypeObject* type = hdc_client_type();
    if (!type) return false;
    const OwnedRef name(new_str("HdcClient", 9));
    const OwnedRef all(all_list(module));
    if (!all) return false;
    if (PyList_Append(all.get(), name.get()) < 0) {
        const OwnedRef error(take_pending_error());
        // "__name__" is the class's: the text appended is the name HdcClient carries.
        throw InternalFault("could not append __name__ to __all__: " + describe_error(error.get()));
    }
    return PyObject_SetAttr(module, name.get(), reinterpret_cast<PyObject*>(type)) == 0;
}

PyObject* make_module() {
    // Every later fault finds its class made, whatever is pending or short by then.
    if (!internal_fault_type()) return nullptr;
    PyObject* module = PyModule_Create2(&MODULE_DEF, API_VERSION);
    if (!module) return nullptr;
    bool populated = false;
    try {
        populated = populate_module(module);
    } catch (...) {
        Py_DECREF(module);
        throw;
    }
    if (!populated) {
        Py_DECREF(module);
        return nullptr;
    }
    // Python code run above may have let another thread finish an import first.
    if (module_cache)
        Py_DECREF(module);
    else
        module_cache = module;
    return module_cache;
}

}  // namespace

}  // namespace quillet::py

PyMODINIT_FUNC PyInit_quillet_py() {
    using namespace quillet::py;
    return method_entry([]() -> PyObject* {
        if (!in_main_interpreter()) {
            PyErr_SetString(PyExc_ImportError, "module quillet_py does not support loading in subinterpreters");
            return nullptr;
        }
        // Every failure of the import ends here, one of an interpreter call that set no exception too.
        if (!module_cache && !make_module()) return keep_pending_error();
        Py_INCREF(module_cache);
        return module_cache;
    });
}
