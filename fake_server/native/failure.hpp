#pragma once
// A system call of the fake server that failed, with its errno. It is a failure of the
// harness, never a finding about the client: each user reports it as its own (the fuzz
// target with its exit status for harness failures, the tests as a broken test, the
// benchmark server on stderr).

#include <cstring>
#include <stdexcept>
#include <string>

namespace fake_hdc {

struct Failure : std::runtime_error {
    Failure(const char* call, int error)
        : std::runtime_error(std::string("fake server: ") + call + ": " + std::strerror(error) + " (errno " +
                             std::to_string(error) + ")"),
          call(call),
          error(error) {}

    const char* call;
    int error;
};

}  // namespace fake_hdc
