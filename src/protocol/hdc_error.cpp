/*
 * Turns an error into its message text. IoFailure::to_string gives the stored message or, for an
 * OS error, the system's description followed by the code. HdcError::to_string visits the held
 * kind with Texts, where each overload puts a category label before its details.
 */
#include <quillet/hdc_error.hpp>

#include <cstring>

namespace quillet {

std::string IoFailure::to_string() const {
    // A failure without an OS error code is reported by its message alone.
    if (!is_os_error()) return message_;
    char buffer[256];
    // GNU strerror_r may return a static text instead of filling the buffer.
    const char* description = strerror_r(os_error_, buffer, sizeof buffer);
    // The code is appended in a form like "(os error 2)" after the description.
    return std::string(description) + " (os error " + std::to_string(os_error_) + ")";
}

namespace {

struct Texts {
    std::string operator()(const HdcError::Io& e) const { return "I/O error: " + e.failure.to_string(); }
    std::string operator()(const HdcError::Protocol& e) const { return "Protocol error: " + e.message; }
    std::string operator()(const HdcError::NotConnected&) const { return "Not connected to HDC server"; }
    std::string operator()(const HdcError::InvalidBanner& e) const {
        // Banner bytes print as comma-separated decimal numbers, not as text: bytes 65 and 0 give
        // "[65, 0]".
        std::string text = "Invalid banner: expected 'OHOS HDC', got [";
        for (std::size_t i = 0; i < e.banner.size(); ++i) {
            if (i) text += ", ";
            text += std::to_string(e.banner[i]);
        }
        return text + "]";
    }
    std::string operator()(const HdcError::Buffer& e) const { return "Buffer error: " + e.message; }
    std::string operator()(const HdcError::Timeout&) const { return "Operation timed out"; }
    std::string operator()(const HdcError::Utf8& e) const {
        // A set sequence_length means a bad sequence of that many bytes; an unset one means the
        // text ended inside a sequence.
        if (e.sequence_length)
            return "UTF-8 error: invalid utf-8 sequence of " + std::to_string(*e.sequence_length) +
                   " bytes from index " + std::to_string(e.index);
        return "UTF-8 error: incomplete utf-8 byte sequence from index " + std::to_string(e.index);
    }
};

}  // namespace

std::string HdcError::to_string() const { return std::visit(Texts{}, kind_); }

}  // namespace quillet
