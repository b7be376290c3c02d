// The handshake: any record the server may send, with or without a connect key, against
// a plain reading of the rules: the answer's size and every byte of it, or the exact
// error text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/handshake.hpp"

using namespace quillet;

namespace {

std::string expected_banner_error(std::string_view record) {
    std::string text = "Invalid banner: expected 'OHOS HDC', got [";
    for (std::size_t i = 0; i < 12; ++i) {
        if (i) text += ", ";
        text += std::to_string(static_cast<unsigned char>(record[i]));
    }
    return text + "]";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte picks the key: 0xFF none, otherwise a key of (byte % 48) bytes taken
    // from the end of the input; the rest is the record.
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::optional<std::string_view> key;
    if (data[0] != 0xFF) {
        std::size_t length = std::min<std::size_t>(data[0] % 48, rest.size());
        key = rest.substr(rest.size() - length);
        rest.remove_suffix(length);
    }
    const std::string_view record = rest;
    auto answer = handshake_answer(record, key);

    if (record.size() < 44) {
        if (answer ||
            answer.error().to_string() !=
                "Protocol error: Handshake data too short: expected at least 44, got " + std::to_string(record.size()))
            __builtin_trap();
        return 0;
    }
    if (record.substr(0, 8) != "OHOS HDC") {
        if (answer || answer.error().to_string() != expected_banner_error(record)) __builtin_trap();
        return 0;
    }
    if (!answer) __builtin_trap();
    const std::size_t length = record.size() >= 108 ? 108 : 44;
    if (answer->size() != length) __builtin_trap();
    for (std::size_t i = 0; i < length; ++i) {
        char want = record[i];
        if (i >= 12 && i < 44) {
            std::size_t at = i - 12;
            want = key && at < key->size() ? (*key)[at] : '\0';
        }
        if ((*answer)[i] != want) __builtin_trap();
    }
    return 0;
}
