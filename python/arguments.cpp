/*
 * Turns the arguments of an HdcClient method, called from Python, into C++ values in two stages.
 * First the slots, ordered as the ArgumentTable's parameters, are filled: positionals first, then
 * each keyword matched by name, then a check that every required parameter got a value. Either the
 * vectorcall form (an array plus a tuple of keyword names) or the tuple-and-dict form can be used.
 * The Text, Flag, TextList and OptionalText converters then read single slots, and a TypeError
 * they raise is re-raised with the parameter's name in front. A failure leaves a Python exception
 * set and returns false, nullopt or nullptr, so callers only pass it up.
 */
#include "arguments.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "errors.hpp"
#include "interpreter_differences.hpp"
#include "owned_ref.hpp"

namespace quillet::py {

namespace {

// Room reserved ahead for packages; a sequence may report any length, so its own
// figure is only trusted up to this.
constexpr Py_ssize_t MAX_RESERVED_PACKAGES = 1024;

// Words the error as the interpreter does: with 2 parameters, both required, and 3 given it says
// "takes 2 positional arguments but 3 were given"; with 1 required of 3 it says "takes from 1 to 3
// positional arguments". It always returns false, so callers can return it directly.
bool too_many_positional(const ArgumentTable& table, Py_ssize_t given) {
    const std::size_t count = table.parameters.size();
    const char* was = given == 1 ? "was" : "were";
    if (table.required == count) {
        PyErr_Format(PyExc_TypeError, "HdcClient.%s() takes %zu positional arguments but %zd %s given",
                     table.function_name, count, given, was);
    } else {
        PyErr_Format(PyExc_TypeError, "HdcClient.%s() takes from %zu to %zu positional arguments but %zd %s given",
                     table.function_name, table.required, count, given, was);
    }
    return false;
}

// Puts one keyword argument into its slot.
bool place_keyword(const ArgumentTable& table, PyObject* name, PyObject* value, std::span<PyObject*> slots) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_Check(name) ? PyUnicode_AsUTF8AndSize(name, &size) : nullptr;
    if (!text) {
        PyErr_Clear();  // an unencodable name simply matches nothing
    } else {
        // The name is compared byte for byte with each parameter's name. A slot that is already
        // filled, by a positional or an earlier keyword, makes this a duplicate.
        for (std::size_t i = 0; i < table.parameters.size(); ++i) {
            const char* parameter = table.parameters[i];
            if (std::strlen(parameter) != static_cast<std::size_t>(size) || std::memcmp(parameter, text, size) != 0)
                continue;
            if (slots[i]) {
                PyErr_Format(PyExc_TypeError, "HdcClient.%s() got multiple values for argument '%s'",
                             table.function_name, parameter);
                return false;
            }
            slots[i] = value;
            return true;
        }
    }
    PyErr_Format(PyExc_TypeError, "HdcClient.%s() got an unexpected keyword argument '%S'", table.function_name, name);
    return false;
}

bool check_required(const ArgumentTable& table, Py_ssize_t nargs, std::span<PyObject*> slots) {
    // When at least `required` positionals came, every required slot is filled already; otherwise
    // only the required slots past the positionals can still be empty.
    if (static_cast<std::size_t>(nargs) >= table.required) return true;
    std::vector<const char*> missing;
    for (std::size_t i = static_cast<std::size_t>(nargs); i < table.required; ++i)
        if (!slots[i]) missing.push_back(table.parameters[i]);
    if (missing.empty()) return true;

    // Joins the names as "'a'", "'a' and 'b'", or for three "'a', 'b', and 'c'": the comma is
    // added only when more than two are missing.
    std::string names;
    for (std::size_t i = 0; i < missing.size(); ++i) {
        if (i > 0) {
            if (missing.size() > 2) names += ",";
            names += i + 1 == missing.size() ? " and " : " ";
        }
        names += "'";
        names += missing[i];
        names += "'";
    }
    PyErr_Format(PyExc_TypeError, "HdcClient.%s() missing %zu required positional argument%s: %s", table.function_name,
                 missing.size(), missing.size() == 1 ? "" : "s", names.c_str());
    return false;
}

}  // namespace

bool extract_arguments(const ArgumentTable& table, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       std::span<PyObject*> slots) {
    // An empty slot marks a parameter not given, so the slots are expected to be null on entry and
    // to number at least the parameters. The references placed in them are borrowed from the
    // caller.
    if (static_cast<std::size_t>(nargs) > table.parameters.size()) return too_many_positional(table, nargs);
    std::copy(args, args + nargs, slots.begin());
    if (kwnames) {
        // In the vectorcall form the keyword values follow the positional ones in `args`, in the
        // order of `kwnames`.
        const Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t i = 0; i < count; ++i)
            if (!place_keyword(table, PyTuple_GET_ITEM(kwnames, i), args[nargs + i], slots)) return false;
    }
    return check_required(table, nargs, slots);
}

bool extract_arguments(const ArgumentTable& table, PyObject* args, PyObject* kwargs, std::span<PyObject*> slots) {
    // PyTuple_Size gives -1 with an exception set when `args` is not a tuple.
    const Py_ssize_t nargs = PyTuple_Size(args);
    if (nargs < 0) return false;
    if (static_cast<std::size_t>(nargs) > table.parameters.size()) return too_many_positional(table, nargs);
    for (Py_ssize_t i = 0; i < nargs; ++i) slots[i] = PyTuple_GetItem(args, i);
    if (kwargs && PyDict_Size(kwargs) > 0) {
        Py_ssize_t position = 0;
        PyObject* name = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(kwargs, &position, &name, &value))
            if (!place_keyword(table, name, value, slots)) return false;
    }
    return check_required(table, nargs, slots);
}

std::optional<std::string_view> extract_text_argument(PyObject* value) {
    if (!PyUnicode_Check(value)) {
        raise_conversion_error(Py_TYPE(value), TEXT_TARGET);
        return std::nullopt;
    }
    Py_ssize_t size = 0;
    // The view points into the UTF-8 form that the str object keeps, so it is valid only while
    // `value` lives.
    const char* text = PyUnicode_AsUTF8AndSize(value, &size);
    if (!text) return std::nullopt;  // UnicodeEncodeError, passed on unchanged
    return std::string_view(text, static_cast<std::size_t>(size));
}

namespace {

bool str_equals(PyObject* str, const char* expected) {
    Py_ssize_t size = 0;
    const char* bytes = PyUnicode_Check(str) ? PyUnicode_AsUTF8AndSize(str, &size) : nullptr;
    if (!bytes) {
        PyErr_Clear();  // a str that cannot be encoded is simply no match
        return false;
    }
    return std::strlen(expected) == static_cast<std::size_t>(size) && std::memcmp(bytes, expected, size) == 0;
}

// A lookup that failed is no match, unless it raised an interrupt: that stays pending (nullopt).
std::optional<bool> no_match() { return clear_unless_interrupt() ? std::optional(false) : std::nullopt; }

// numpy's bool_ (bool in numpy 2), recognised without importing numpy.
std::optional<bool> is_numpy_bool(PyTypeObject* type) {
    // Recognises a numpy type by its `__module__` being exactly "numpy" and its name being "bool_"
    // or "bool". Both lookups are compared as UTF-8 bytes.
    PyObject* module = PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__");
    if (!module) return no_match();
    const bool from_numpy = str_equals(module, "numpy");
    Py_DECREF(module);
    if (!from_numpy) return false;
    PyObject* name = type_name(type);
    if (!name) return no_match();
    const bool is_bool = str_equals(name, "bool_") || str_equals(name, "bool");
    Py_DECREF(name);
    return is_bool;
}

std::optional<bool> numpy_bool(PyObject* value) {
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(value));
    // `__bool__` is looked up on the type, not the instance, and is bound through its descriptor.
    // Its result must be exactly a bool; anything else is refused with the flag conversion error.
    PyObject* method = PyObject_GetAttrString(type, "__bool__");
    if (!method) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return std::nullopt;
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "object of type '%S' does not define a '__bool__' conversion", type);
        return std::nullopt;
    }
    if (descrgetfunc bind = Py_TYPE(method)->tp_descr_get) {
        PyObject* bound = bind(method, value, type);
        Py_DECREF(method);
        if (!bound) return std::nullopt;
        method = bound;
    }
    PyObject* result = PyObject_CallObject(method, nullptr);
    Py_DECREF(method);
    if (!result) return std::nullopt;
    std::optional<bool> flag;
    if (Py_TYPE(result) == &PyBool_Type)
        flag = result == Py_True;
    else
        raise_conversion_error(Py_TYPE(result), FLAG_TARGET);
    Py_DECREF(result);
    return flag;
}

}  // namespace

std::optional<bool> extract_flag_argument(PyObject* value) {
    // A null slot is a parameter that was not given, and so counts as false.
    if (!value) return false;
    if (Py_TYPE(value) == &PyBool_Type) return value == Py_True;
    const std::optional<bool> numpy = is_numpy_bool(Py_TYPE(value));
    if (!numpy) return std::nullopt;
    if (*numpy) return numpy_bool(value);
    // Only an exact bool or a numpy bool is taken: for an int, `__module__` is not "numpy", so 1
    // is refused here rather than read as true.
    raise_conversion_error(Py_TYPE(value), FLAG_TARGET);
    return std::nullopt;
}

std::optional<std::vector<std::string>> extract_text_list_argument(PyObject* value) {
    // A str is itself a sequence of str, so without this check "pkg" would become the list ["p",
    // "k", "g"].
    if (PyUnicode_Check(value)) {
        PyErr_SetString(PyExc_TypeError, STR_NOT_SEQUENCE_MESSAGE);
        return std::nullopt;
    }
    if (!PySequence_Check(value)) {
        raise_conversion_error(Py_TYPE(value), SEQUENCE_TARGET);
        return std::nullopt;
    }
    std::vector<std::string> texts;
    // The length only sizes the reservation; an interrupt raised while asking for it still ends the call.
    const Py_ssize_t length = PySequence_Size(value);
    // A sequence that reports a length of 1000000 reserves only 1024 entries. A failed length
    // query is ignored, unless it raised an interrupt.
    if (length >= 0)
        texts.reserve(static_cast<std::size_t>(std::min(length, MAX_RESERVED_PACKAGES)));
    else if (!clear_unless_interrupt())
        return std::nullopt;

    const OwnedRef iterator(PyObject_GetIter(value));
    if (!iterator) return std::nullopt;
    while (const OwnedRef item{PyIter_Next(iterator.get())}) {
        const auto text = extract_text_argument(item.get());
        if (!text) return std::nullopt;
        texts.emplace_back(*text);
    }
    // PyIter_Next returns null both at the end and on an error; only a pending exception tells the
    // two apart.
    if (PyErr_Occurred()) return std::nullopt;
    return texts;
}

std::nullptr_t wrap_argument_error(const char* name) {
    PyObject* error = take_pending_error();
    // Only an exception whose type is exactly TypeError is wrapped. Any other, or none, is put
    // back as it was.
    if (!error || Py_TYPE(error) != reinterpret_cast<PyTypeObject*>(PyExc_TypeError)) {
        restore_error(error);
        return nullptr;
    }
    // The new message is "argument 'name': " followed by str() of the original error; the
    // original's cause is carried over to the new exception.
    PyObject* message = PyUnicode_FromFormat("argument '%s': %S", name, error);
    PyObject* wrapped = message ? PyObject_CallFunctionObjArgs(PyExc_TypeError, message, nullptr) : nullptr;
    Py_XDECREF(message);
    if (!wrapped) {
        Py_DECREF(error);
        return nullptr;
    }
    if (PyObject* cause = PyException_GetCause(error)) PyException_SetCause(wrapped, cause);
    Py_DECREF(error);
    restore_error(wrapped);
    return nullptr;
}

namespace {

// One extraction whose error is wrapped with the parameter's name.
template <auto Extract, class Value> bool convert_with(PyObject* slot, const char* name, Value& value) {
    // A nullopt from `Extract` means an exception is pending; `value` is assigned only on success.
    auto extracted = Extract(slot);
    if (!extracted) {
        wrap_argument_error(name);
        return false;
    }
    value = std::move(*extracted);
    return true;
}

}  // namespace

bool Text::convert(PyObject* slot, const char* name, Value& value) {
    return convert_with<extract_text_argument>(slot, name, value);
}

bool Flag::convert(PyObject* slot, const char* name, Value& value) {
    return convert_with<extract_flag_argument>(slot, name, value);
}

bool TextList::convert(PyObject* slot, const char* name, Value& value) {
    return convert_with<extract_text_list_argument>(slot, name, value);
}

bool OptionalText::convert(PyObject* slot, const char* name, Value& value) {
    // None gives an empty optional; anything else must be a str, and it fails under the same name
    // as a plain Text argument would.
    if (slot == Py_None) {
        value.reset();
        return true;
    }
    std::string_view text;
    if (!Text::convert(slot, name, text)) return false;
    value = text;
    return true;
}

}  // namespace quillet::py
