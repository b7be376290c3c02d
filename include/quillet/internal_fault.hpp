#pragma once
// A broken invariant of the library or its platform. Unlike HdcError it unwinds; the
// Python layer turns it into its internal-fault exception and it never crosses into C.

#include <stdexcept>

namespace quillet {

class InternalFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace quillet
