#pragma once
// Small builders for peer scenario steps and for reading results in tables.

#include <string>
#include <string_view>

#include <quillet/hdc_error.hpp>
#include <quillet/text_buffer.hpp>

namespace quillet::test {

inline std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A step sending one packet with exactly these payload bytes.
inline std::string reply(std::string_view payload) { return R"({"send_hex": ")" + hex(payload) + R"("})"; }
inline std::string expect(int packets) { return R"({"expect": )" + std::to_string(packets) + "}"; }
inline std::string sleep_for(double seconds) { return R"({"sleep": )" + std::to_string(seconds) + "}"; }
inline const std::string EMPTY = reply(std::string("\0\0", 2));  // code 0 alone: an empty reply text
inline const std::string ZERO_LENGTH = R"({"send_hex": ""})";
inline const std::string CLOSE = R"({"close": true})";

// The text of a result, or "error: " and the error's text.
inline std::string text_or_error(const Result<TextBuffer>& r) {
    return r ? r->str() : "error: " + r.error().to_string();
}

}  // namespace quillet::test
