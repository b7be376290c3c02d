// The one mapping from platform errors to HdcError, by the category of the code given.

#include <quillet/io/system_error.hpp>

#include <gtest/gtest.h>

#include <asio/error.hpp>
#include <cerrno>

namespace quillet {
namespace {

// Codes that carry an OS number end with it in their text. The eof and already_open values and the
// two lookup failures get their own texts without a number.
TEST(SystemError, EachCategoryHasItsText) {
    const std::pair<std::error_code, std::string> cases[] = {
        {std::error_code(ECONNREFUSED, std::system_category()), "I/O error: Connection refused (os error 111)"},
        {std::error_code(EPIPE, std::generic_category()), "I/O error: Broken pipe (os error 32)"},
        {asio::error::connection_reset, "I/O error: Connection reset by peer (os error 104)"},
        {asio::error::eof, "I/O error: early eof"},
        {asio::error::already_open, "I/O error: Already open"},
        {asio::error::host_not_found,
         "I/O error: failed to lookup address information: Host not found (authoritative)"},
        {asio::error::service_not_found, "I/O error: failed to lookup address information: Service not found"},
    };
    // The code's own message is printed on a mismatch, so a failing case shows what the platform
    // itself says for that code.
    for (const auto& [code, text] : cases) EXPECT_EQ(from_system_error(code).to_string(), text) << code.message();
}

TEST(SystemError, AnErrnoValueIsAnOperatingSystemError) {
    // A bare errno value is taken as an OS error, so its text carries the number the same way a
    // system-category code's text does.
    EXPECT_EQ(from_errno(EMFILE).to_string(), "I/O error: Too many open files (os error 24)");
    // Beyond the text, the Io variant's failure field must equal IoFailure::os of the same number.
    EXPECT_EQ(from_errno(ECONNRESET).as<HdcError::Io>().failure, IoFailure::os(ECONNRESET));
}

}  // namespace
}  // namespace quillet
