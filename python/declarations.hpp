#pragma once
// The forms in which the build writes the stub's declarations into surface.hpp
// (python/surface_from_stub.py): a Signature for each parameter list, the argument table
// with the kind of each parameter in order, and a Method for each method, its name, doc,
// signature and bridge. The kinds make the bridge's type: a bridge that takes other
// values than the stub declares does not compile.

#include <Python.h>

#include <cstddef>
#include <optional>
#include <span>
#include <tuple>
#include <utility>

#include <quillet/blocking_hdc_client.hpp>
#include "arguments.hpp"

namespace quillet::py {

template <class... Kinds> struct Signature {
    static constexpr std::size_t COUNT = sizeof...(Kinds);
    using Values = std::tuple<typename Kinds::Value...>;

    ArgumentTable arguments;

    // The slots that extract_arguments filled, converted in parameter order, each after
    // the one before has succeeded, so that the first that fails is the one reported;
    // nullopt with its error set.
    std::optional<Values> convert(std::span<PyObject* const, COUNT> slots) const {
        std::optional<Values> values(std::in_place);
        if (!convert_each(slots, *values, std::index_sequence_for<Kinds...>())) values.reset();
        return values;
    }

private:
    template <std::size_t... I>
    bool convert_each(std::span<PyObject* const, COUNT> slots, Values& values, std::index_sequence<I...>) const {
        return (Kinds::convert(slots[I], arguments.parameters[I], std::get<I>(values)) && ...);
    }
};

template <class... Kinds> struct Method {
    using Bridge = PyObject* (*)(BlockingHdcClient& client, typename Kinds::Value...);

    const char* name;
    const char* doc;
    Signature<Kinds...> signature;
    Bridge bridge;
};

}  // namespace quillet::py
