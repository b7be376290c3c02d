#pragma once
// Exclusive use of one instance for the duration of one method call. The flag is taken
// by a compare-exchange and never waited for: the interpreter lock is held throughout,
// so a second taker can only be Python code running inside this very call (a sequence
// being iterated, a __bool__), and waiting would deadlock it.

#include <Python.h>

#include <quillet/blocking_hdc_client.hpp>
#include "instance.hpp"

namespace quillet::py {

class ClientBorrow {
public:
    // Takes `self`, an HdcClient (the interpreter has checked its type), when it holds a
    // client; on failure the object is false and RuntimeError "Not connected to HDC
    // server" (no client at all) or "Already borrowed" is set.
    explicit ClientBorrow(PyObject* self);
    ~ClientBorrow();
    ClientBorrow(const ClientBorrow&) = delete;
    ClientBorrow& operator=(const ClientBorrow&) = delete;

    explicit operator bool() const { return object_ != nullptr; }
    BlockingHdcClient& client() const { return *object_->client; }

private:
    HdcClientObject* object_ = nullptr;
};

}  // namespace quillet::py
