/*
 * Maps a std::error_code, from Asio or the standard library, to an HdcError: errno-based
 * categories keep their number, end of file and resolver errors get fixed texts, and anything else
 * carries its own message.
 */
#include <quillet/io/system_error.hpp>

#include <asio/error.hpp>

namespace quillet {

HdcError from_system_error(const std::error_code& error) {
    const std::error_category& category = error.category();
    // Asio reports errno values through a system category of its own.
    if (category == asio::system_category() || category == std::system_category() ||
        category == std::generic_category())
        return HdcError::os(error.value());
    if (error == asio::error::eof) return HdcError::io("early eof");
    if (category == asio::error::get_addrinfo_category() || category == asio::error::get_netdb_category())
        return HdcError::io("failed to lookup address information: " + error.message());
    return HdcError::io(error.message());
}

// The number is taken as an errno value, so it always goes down the os path above.
HdcError from_errno(int number) { return from_system_error(std::error_code(number, std::generic_category())); }

}  // namespace quillet
