#pragma once
// Taking Python arguments apart and converting them. One parser, extract_arguments,
// serves the fast-call methods and (through the tuple/dict overload) the constructor,
// so every count and keyword error has one text; the tables come from the stub
// (surface.hpp), as do the kinds that say how each parameter converts. Slots hold
// borrowed references; text conversions borrow the UTF-8 that the interpreter keeps with
// each str, valid while the caller holds the argument, i.e. for the whole call. Only the
// package list is copied.

#include <Python.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::py {

// Targets of "'{type}' object cannot be converted to '{target}'".
inline constexpr char TEXT_TARGET[] = "str";
inline constexpr char FLAG_TARGET[] = "bool";
inline constexpr char SEQUENCE_TARGET[] = "Sequence";
inline constexpr char LIST_TARGET[] = "list";

// Why a lone str is refused for a list of texts: it would otherwise be taken apart
// into one-character paths.
inline constexpr char STR_NOT_SEQUENCE_MESSAGE[] = "a single str is not accepted where a sequence of str is expected";

struct ArgumentTable {
    const char* function_name;  // "shell" prints as "HdcClient.shell()"
    std::span<const char* const> parameters;
    std::size_t required;  // the leading parameters are the required ones
};

// Fills one slot per parameter (null when not given) from a fast-call vector; false with
// a TypeError set on a count or keyword error.
bool extract_arguments(const ArgumentTable& table, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       std::span<PyObject*> slots);

// The same rules and texts for an argument tuple and a keyword dictionary (may be null).
bool extract_arguments(const ArgumentTable& table, PyObject* args, PyObject* kwargs, std::span<PyObject*> slots);

// A str (or subclass) as UTF-8 in place; nullopt with an exception set otherwise.
std::optional<std::string_view> extract_text_argument(PyObject* value);

// True or False, or a numpy boolean scalar through its __bool__; a null slot (left
// out) is false. nullopt with an exception set otherwise.
std::optional<bool> extract_flag_argument(PyObject* value);

// A sequence of str, copied in iteration order; nullopt with an exception set otherwise.
std::optional<std::vector<std::string>> extract_text_list_argument(PyObject* value);

// Replaces a pending TypeError (exactly that type) with "argument '{name}': {message}",
// keeping its cause; any other pending exception stays as it is. Returns null.
std::nullptr_t wrap_argument_error(const char* name);

// The kinds of parameter that the stub declares, by annotation: what each converts to,
// and its conversion of one slot, whose error is wrapped with the parameter's name (false
// then). Only a flag may be left out, and an empty slot is then false.
struct Text {  // str
    using Value = std::string_view;
    static bool convert(PyObject* slot, const char* name, Value& value);
};
struct Flag {  // bool = False
    using Value = bool;
    static bool convert(PyObject* slot, const char* name, Value& value);
};
struct TextList {  // Sequence[str]; runs the caller's length and iteration code
    using Value = std::vector<std::string>;
    static bool convert(PyObject* slot, const char* name, Value& value);
};
struct OptionalText {  // str | None; None is no text, where "" is an empty one
    using Value = std::optional<std::string_view>;
    static bool convert(PyObject* slot, const char* name, Value& value);
};

}  // namespace quillet::py
