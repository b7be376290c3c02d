#pragma once
// The HdcClient class object: created once per process by PyType_FromSpec and never
// released. Its new slot checks that it is asked for the class itself and then has the
// instance constructed (instance.hpp), so the instance needs nothing of the class.

#include <Python.h>

namespace quillet::py {

// The class object (borrowed, valid for the process), or null with RuntimeError
// "An error occurred while initializing class HdcClient" set, caused by the failure.
PyTypeObject* hdc_client_type();

// For callers that cannot return an error: prints a creation failure and throws
// InternalFault "failed to create type object for HdcClient".
PyTypeObject* require_hdc_client_type();

}  // namespace quillet::py
