#pragma once
// The library's one error type. Every operation returns its value or one HdcError;
// the texts users see come only from HdcError::to_string.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

namespace quillet {

// One I/O failure: an operating-system error number, or one of the fixed messages
// ("early eof", "write zero", the address and lookup messages).
class IoFailure {
public:
    static IoFailure os(int error_number) { return IoFailure(error_number, {}); }
    static IoFailure message(std::string text) { return IoFailure(0, std::move(text)); }

    bool is_os_error() const { return os_error_ != 0; }
    int os_error() const { return os_error_; }
    // The system's description of the number followed by " (os error N)", or the message.
    std::string to_string() const;

    friend bool operator==(const IoFailure&, const IoFailure&) = default;

private:
    IoFailure(int number, std::string text) : os_error_(number), message_(std::move(text)) {}
    int os_error_;
    std::string message_;
};

class HdcError {
public:
    struct Io {
        IoFailure failure;
    };
    struct Protocol {
        std::string message;
    };
    struct NotConnected {};
    struct InvalidBanner {
        std::array<std::uint8_t, 12> banner;
    };
    struct Buffer {
        std::string message;
    };
    struct Timeout {};
    struct Utf8 {
        std::string bytes;
        std::size_t index;
        std::optional<std::uint8_t> sequence_length;  // absent: the bytes end inside a sequence
    };
    using Kind = std::variant<Io, Protocol, NotConnected, InvalidBanner, Buffer, Timeout, Utf8>;

    HdcError(Io v) : kind_(std::move(v)) {}
    HdcError(Protocol v) : kind_(std::move(v)) {}
    HdcError(NotConnected v) : kind_(v) {}
    HdcError(InvalidBanner v) : kind_(v) {}
    HdcError(Buffer v) : kind_(std::move(v)) {}
    HdcError(Timeout v) : kind_(v) {}
    HdcError(Utf8 v) : kind_(std::move(v)) {}

    static HdcError os(int error_number) { return Io{IoFailure::os(error_number)}; }
    static HdcError io(std::string message) { return Io{IoFailure::message(std::move(message))}; }
    static HdcError protocol(std::string message) { return Protocol{std::move(message)}; }

    template <class K> bool is() const { return std::holds_alternative<K>(kind_); }
    template <class K> const K& as() const { return std::get<K>(kind_); }

    std::string to_string() const;

private:
    Kind kind_;
};

template <class T> using Result = std::expected<T, HdcError>;
using Status = std::expected<void, HdcError>;

inline std::unexpected<HdcError> fail(HdcError error) { return std::unexpected<HdcError>(std::move(error)); }

}  // namespace quillet
