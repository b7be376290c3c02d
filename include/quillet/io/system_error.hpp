#pragma once
// The one mapping from the platform's errors to HdcError. An Asio or system error code is
// looked at by its category: an errno value (Asio's or the standard system category, or the generic one) becomes an
// operating-system error with its number, Asio's end of stream "early eof", and any other
// category (Asio's misc, netdb and addrinfo ones) a message of its own.

#include <system_error>

#include <quillet/error/hdc_error.hpp>

namespace quillet {

HdcError from_system_error(const std::error_code& error);

// An errno value, as left by a failed system call.
HdcError from_errno(int number);

}  // namespace quillet
