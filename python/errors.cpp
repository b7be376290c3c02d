/*
 * Turns failures into Python exceptions: client errors become RuntimeError, C++ exceptions become
 * the internal-fault class, which is made once on first need, and interpreter failures keep their
 * own exception. PendingErrorAside fetches the pending exception so that Python code run meanwhile
 * starts clean, and its take, drop or destructor decides what happens to it. take_pending_error,
 * restore_error and raise_with_cause move one exception out of the interpreter and back in as the
 * cause of another.
 */
#include "errors.hpp"

#include <cstring>
#include <exception>
#include <new>

#include "interpreter_differences.hpp"
#include "owned_ref.hpp"

namespace quillet::py {

namespace {

constexpr char INTERNAL_FAULT_NAME[] = "quillet_py.InternalFault";
constexpr char INTERNAL_FAULT_DOC[] =
    "A broken invariant inside quillet_py, not a usage error. Derives from BaseException.";

// The "replace" handler puts U+FFFD in place of invalid UTF-8, so null here comes from an
// interpreter failure, not from the bytes.
PyObject* message_str(const char* text, std::size_t size) noexcept {
    return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(size), "replace");
}

}  // namespace

PyObject* internal_fault_type() noexcept {
    // Kept for the process and never released; it holds the reference that creation returned.
    static PyObject* type = nullptr;
    if (type) return type;
    // Making the class runs Python code, which fails while an exception is pending.
    PendingErrorAside pending;
    PyObject* created =
        PyErr_NewExceptionWithDoc(INTERNAL_FAULT_NAME, INTERNAL_FAULT_DOC, PyExc_BaseException, nullptr);
    if (!created) {
        pending.drop();  // the creation's own exception is what the caller gets to see
        return nullptr;
    }
    // Another thread may have won while the interpreter ran Python code in there.
    if (type)
        Py_DECREF(created);
    else
        type = created;
    return type;
}

void set_internal_fault(const char* message) noexcept {
    PyObject* type = internal_fault_type();
    if (!type) return;  // the creation's own exception stays pending
    PyObject* str = message_str(message, std::strlen(message));
    // When the message cannot become a str, the decoding failure stays pending instead of the
    // fault.
    if (!str) return;
    PyErr_SetObject(type, str);
    Py_DECREF(str);
}

void api_call_failed() {
    PyErr_Print();
    throw InternalFault("Python API call failed");
}

std::nullptr_t keep_pending_error() noexcept {
    // Makes a null return always come with some exception pending.
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    return nullptr;
}

PyObject* PendingErrorAside::take() noexcept {
    // Cleared first, so the destructor never restores what this call hands out.
    held_ = false;
    if (!type_) return nullptr;
    // Normalising turns a lazily stored type and value into an instance; the traceback is attached
    // to it because only the value reference, owned by the caller, is returned.
    PyErr_NormalizeException(&type_, &value_, &traceback_);
    if (value_ && traceback_) PyException_SetTraceback(value_, traceback_);
    Py_XDECREF(type_);
    Py_XDECREF(traceback_);
    return value_;
}

void PendingErrorAside::drop() noexcept {
    held_ = false;
    Py_XDECREF(type_);
    Py_XDECREF(value_);
    Py_XDECREF(traceback_);
}

PyObject* take_pending_error() noexcept {
    // With nothing pending, the SystemError set here is what the take below returns.
    keep_pending_error();
    return PendingErrorAside().take();
}

bool clear_unless_interrupt() noexcept {
    // Matching Exception leaves KeyboardInterrupt and SystemExit out; with nothing pending,
    // clearing does nothing and true is returned.
    if (PyErr_Occurred() && !PyErr_ExceptionMatches(PyExc_Exception)) return false;
    PyErr_Clear();
    return true;
}

void restore_error(PyObject* exception) noexcept {
    if (!exception) {
        PyErr_NoMemory();
        return;
    }
    // PyErr_Restore steals all three references: a new one for the type, the consumed exception,
    // and the new reference (or null) from PyException_GetTraceback.
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(exception));
    Py_INCREF(type);
    PyErr_Restore(type, exception, PyException_GetTraceback(exception));
}

std::nullptr_t raise_with_cause(PyObject* type, const char* message) noexcept {
    PyObject* cause = take_pending_error();
    // When the new exception cannot be made, its own failure stays pending and the cause is
    // released.
    PyObject* error = PyObject_CallFunction(type, "s", message);
    if (!error) {
        Py_XDECREF(cause);
        return nullptr;
    }
    if (cause) PyException_SetCause(error, cause);  // takes the reference
    restore_error(error);
    return nullptr;
}

std::nullptr_t raise_conversion_error(PyTypeObject* type, const char* target) noexcept {
    // Example: an int value with target "str" gives "'int' object cannot be converted to 'str'".
    PyObject* name = type_qualname(type);
    if (!name) {
        // An interrupt stays pending instead of being replaced by the TypeError.
        if (!clear_unless_interrupt()) return nullptr;
        PyErr_Format(PyExc_TypeError, "'<failed to extract type name>' object cannot be converted to '%s'", target);
        return nullptr;
    }
    PyErr_Format(PyExc_TypeError, "'%U' object cannot be converted to '%s'", name, target);
    Py_DECREF(name);
    return nullptr;
}

std::string describe_error(PyObject* exception) {
    if (!exception) return "<unknown error>";
    const OwnedRef name(type_qualname(Py_TYPE(exception)));
    const OwnedRef value(PyObject_Str(exception));
    const char* name_text = name ? PyUnicode_AsUTF8AndSize(name.get(), nullptr) : nullptr;
    const char* value_text = value ? PyUnicode_AsUTF8AndSize(value.get(), nullptr) : nullptr;
    // A part that cannot be had is described as such; its exception goes before the text
    // is built, so that a failure to build it meets nothing pending.
    PyErr_Clear();
    if (!name_text) return "<unknown error>";
    return std::string(name_text) + ": " + (value_text ? value_text : "<unprintable>");
}

std::nullptr_t raise_client_error(HdcError error) {
    const std::string text = std::move(error).to_string();
    PyObject* message = message_str(text.data(), text.size());
    // Only creating the str failed here, so this is a broken invariant rather than a Python error.
    if (!message) api_call_failed();
    PyErr_SetObject(PyExc_RuntimeError, message);
    Py_DECREF(message);
    return nullptr;
}

const char* fault_message() noexcept {
    try {
        // Rethrowing lets the catch clauses pick the text; std::bad_alloc derives from
        // std::exception, so it must be caught first to get its own message.
        throw;
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& error) {
        return error.what();  // InternalFault's own message among them
    } catch (...) {
        return "internal fault";
    }
}

void report_unraisable_fault(const char* message) noexcept {
    // PyErr_WriteUnraisable clears what it reports, so the earlier exception comes back when
    // pending ends.
    PendingErrorAside pending;
    set_internal_fault(message);
    PyErr_WriteUnraisable(nullptr);
}

}  // namespace quillet::py
