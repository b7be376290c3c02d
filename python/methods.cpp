// One call: count and keyword check -> check and take `self` -> convert the arguments in
// parameter order -> the bridge: (fport, rport) parse both end points, one blocking
// operation with the interpreter lock held, result object -> give `self` back (on every
// exit, by ClientBorrow's destructor). A failure at any step ends the call before
// anything later runs, so nothing is sent for a bad argument.
//
// The C entry of a method is the entry template of its calling convention over the
// method's declaration in the stub (surface.hpp): no_argument_entry<&surface::LIST_TARGETS>
// for hdc_client_list_targets, fast_call_entry<&surface::SHELL> for hdc_client_shell, and
// so on; each hands its arguments and its bridge, bridges::hdc_client_<method>, to
// method_entry.

#include "methods.hpp"

#include <tuple>
#include <utility>

#include "client_borrow.hpp"
#include "errors.hpp"

namespace quillet::py {

namespace {

// A method without parameters: the interpreter itself refuses any argument.
template <const auto* Method> PyObject* no_argument_entry(PyObject* self, PyObject*) noexcept {
    return method_entry([self]() -> PyObject* {
        ClientBorrow borrow(self);
        if (!borrow) return nullptr;
        return Method->bridge(borrow.client());
    });
}

template <const auto* Method>
PyObject* fast_call_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    static constexpr const auto& signature = Method->signature;
    static_assert(signature.arguments.parameters.size() == signature.COUNT);
    return method_entry([=]() -> PyObject* {
        PyObject* slots[signature.COUNT] = {};
        if (!extract_arguments(signature.arguments, args, nargs, kwnames, slots)) return nullptr;
        ClientBorrow borrow(self);
        if (!borrow) return nullptr;
        auto values = signature.convert(slots);
        if (!values) return nullptr;
        return std::apply([&](auto&... value) { return Method->bridge(borrow.client(), std::move(value)...); },
                          *values);
    });
}

// The method table stores every entry under the generic function type; the flags tell
// the interpreter the real one.
template <class Function> PyCFunction generic(Function function) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

template <const auto* Method> PyMethodDef definition() {
    if constexpr (Method->signature.COUNT == 0)
        return {Method->name, generic(no_argument_entry<Method>), METH_NOARGS, Method->doc};
    else
        return {Method->name, generic(fast_call_entry<Method>), METH_FASTCALL | METH_KEYWORDS, Method->doc};
}

template <std::size_t... I> std::array<PyMethodDef, METHOD_COUNT + 1> method_table(std::index_sequence<I...>) {
    return {definition<std::get<I>(surface::METHODS)>()..., PyMethodDef{nullptr, nullptr, 0, nullptr}};
}

}  // namespace

std::array<PyMethodDef, METHOD_COUNT + 1> HDC_CLIENT_METHODS = method_table(std::make_index_sequence<METHOD_COUNT>());

}  // namespace quillet::py
