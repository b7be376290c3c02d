#pragma once
// How failures leave the module. Errors of the client library become RuntimeError with
// the error's text; C++ exceptions (InternalFault, std::bad_alloc, anything else) are
// stopped at each entry point by method_entry and become the internal-fault exception,
// which derives from BaseException so that `except Exception` does not swallow a broken
// invariant. Nothing C++ ever unwinds into the interpreter.

#include <Python.h>

#include <cstddef>
#include <string>

#include <quillet/hdc_error.hpp>
#include <quillet/internal_fault.hpp>

namespace quillet::py {

// The class of the internal-fault exception (borrowed), made once per process and
// deliberately not a module attribute; null with the exception of its creation set when
// it cannot be made. Whatever exception is pending stays pending and does not stop the
// creation. Import makes it, so that raising a fault later never has to.
PyObject* internal_fault_type() noexcept;

// Makes the internal-fault exception current with `message` as its one argument.
void set_internal_fault(const char* message) noexcept;

// For a call that only creates an object (a str, a list) and returned null: prints the
// interpreter's pending exception and throws InternalFault "Python API call failed".
[[noreturn]] void api_call_failed();

// For an interpreter call that reported failure: returns null with its exception left
// pending, or with SystemError "attempted to fetch exception but none was set" when the
// call set none.
std::nullptr_t keep_pending_error() noexcept;

// The pending exception, if any, set aside for the lifetime of this object, so that
// Python code run meanwhile (making a class, writing an unraisable) meets nothing
// pending; made pending again at the end, in place of whatever is pending then, unless
// taken or dropped before.
class PendingErrorAside {
public:
    PendingErrorAside() noexcept { PyErr_Fetch(&type_, &value_, &traceback_); }
    ~PendingErrorAside() {
        if (held_) PyErr_Restore(type_, value_, traceback_);
    }
    PendingErrorAside(const PendingErrorAside&) = delete;
    PendingErrorAside& operator=(const PendingErrorAside&) = delete;

    // The exception, normalised and with its traceback, as a new reference (null when
    // none was pending); nothing is made pending again.
    PyObject* take() noexcept;
    // Releases the exception; whatever is pending at the end stays.
    void drop() noexcept;

private:
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
    bool held_ = true;
};

// The pending exception, normalised and cleared, as a new reference; SystemError
// "attempted to fetch exception but none was set" when the interpreter set none.
// Null only when not even that could be created.
PyObject* take_pending_error() noexcept;

// For calls whose failure only changes a text or a reservation (a type's name, its
// module, a sequence's length): clears the pending exception, if any, when it is an
// ordinary error and returns true; one that is no Exception (KeyboardInterrupt,
// SystemExit) stays pending for the caller: false.
bool clear_unless_interrupt() noexcept;

// Makes `exception` (a reference that is consumed) the current exception.
void restore_error(PyObject* exception) noexcept;

// Raises `type(message)` whose __cause__ is the exception pending now. Returns null.
std::nullptr_t raise_with_cause(PyObject* type, const char* message) noexcept;

// TypeError "'{type}' object cannot be converted to '{target}'" for a value of `type`.
std::nullptr_t raise_conversion_error(PyTypeObject* type, const char* target) noexcept;

// "{type}: {value}" of an exception, for the messages of internal faults.
std::string describe_error(PyObject* exception);

// Raises RuntimeError whose only argument is the error's text. Returns null.
std::nullptr_t raise_client_error(HdcError error);

// The message of the C++ exception being handled, for the internal-fault exception;
// called only inside a catch block.
const char* fault_message() noexcept;

// Runs the body of an entry point that the interpreter calls; returns its result, or
// null with the internal-fault exception set when a C++ exception escaped the body.
template <class Body> PyObject* method_entry(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        set_internal_fault(fault_message());
        return nullptr;
    }
}

// Reports the internal-fault exception with `message` as unraisable, keeping whatever
// exception was pending before; for deallocation, which cannot raise.
void report_unraisable_fault(const char* message) noexcept;

// Like method_entry, for a body that returns nothing and must not raise.
template <class Body> void dealloc_entry(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
        report_unraisable_fault(fault_message());
    }
}

}  // namespace quillet::py
