#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <tuple>

#include "surface.hpp"

namespace quillet::py {

inline constexpr std::size_t METHOD_COUNT = std::tuple_size_v<decltype(surface::METHODS)>;

// The stub's methods in its order, each with the entry of its calling convention,
// followed by the all-zero terminator. The class keeps pointers into it for the rest of
// the process.
extern std::array<PyMethodDef, METHOD_COUNT + 1> HDC_CLIENT_METHODS;

}  // namespace quillet::py
