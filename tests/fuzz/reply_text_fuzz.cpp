// Device lines and the wait piece on any valid UTF-8 reply: no entry is empty or keeps
// white space at its ends, and every piece is valid UTF-8 again.

#include <cstdint>
#include <string>

#include "protocol/reply_text.hpp"
#include "protocol/utf8.hpp"

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string reply(reinterpret_cast<const char*>(data), size);
    if (utf8::find_invalid(reply)) return 0;
    for (const auto& line : device_lines(reply)) {
        if (line.empty() || trim_white_space(line) != line || line.find('\n') != std::string::npos) __builtin_trap();
        if (utf8::find_invalid(line)) __builtin_trap();
    }
    std::string piece = waited_device(reply);
    if (trim_white_space(piece) != piece || utf8::find_invalid(piece)) __builtin_trap();
    return 0;
}
