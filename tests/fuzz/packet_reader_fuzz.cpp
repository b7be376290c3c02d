// The packet reader against a direct reading of the same bytes, fed in arbitrary pieces
// (through the caller's buffer and the read-ahead buffer, as one receive fills them) and
// with reads abandoned at arbitrary points, as deadlines would.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/packet/header.hpp"
#include "protocol/packet/reader.hpp"
#include "protocol/reply_code.hpp"
#include "protocol/utf8.hpp"

using namespace quillet;

namespace {

// A payload as reply text, read directly: the code dropped, then strict UTF-8.
std::string reply_text(const std::string& payload) {
    std::string text = payload.substr(reply_prefix_length(payload));
    if (auto bad = utf8::find_invalid(text))
        return "!" + HdcError(HdcError::Utf8{text, bad->index, bad->sequence_length}).to_string();
    return text;
}

// What a reader must produce: each payload (or its reply text), or an error for a refused
// length (whose 4 bytes are consumed), until the bytes run out.
std::vector<std::string> expected_packets(const std::string& stream, PayloadForm form) {
    std::vector<std::string> packets;
    std::size_t at = 0;
    while (at + 4 <= stream.size()) {
        auto length = decode_packet_length(reinterpret_cast<const unsigned char*>(stream.data() + at));
        at += 4;
        if (!length) {
            packets.push_back("!" + length.error().to_string());
            continue;
        }
        if (at + *length > stream.size()) break;
        std::string payload = stream.substr(at, *length);
        packets.push_back(form == PayloadForm::Raw ? payload : reply_text(payload));
        at += *length;
    }
    return packets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte steers the piece sizes and the abandon points, the input's length
    // whether the payloads are read raw or as reply text; the rest is the stream, with
    // lengths kept small so that whole packets occur.
    const std::uint8_t steer = data[0];
    const PayloadForm form = size % 2 ? PayloadForm::ReplyText : PayloadForm::Raw;
    std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
    for (std::size_t i = 0; i + 4 <= stream.size(); i += 4 + 3) {
        stream[i] = 0;
        stream[i + 1] = 0;
        stream[i + 2] = static_cast<char>(stream[i + 2] & 0x01);
    }
    const auto expected = expected_packets(stream, form);

    PacketReader reader;
    std::vector<std::string> got;
    std::size_t at = 0, turn = 0;
    TextBuffer dst;
    reader.begin(form);
    for (;;) {
        auto whole = reader.take(dst);
        if (!whole) {
            got.push_back("!" + whole.error().to_string());
            reader.begin(form);
            continue;
        }
        if (*whole) {
            got.push_back(dst.str());
            dst.clear();
            reader.begin(form);
            continue;
        }
        if (at >= stream.size()) break;
        if ((steer >> (turn % 8)) & 1) {
            reader.abandon(dst);  // a deadline passed; the next read carries on
            if (!dst.empty()) __builtin_trap();
            reader.begin(form);
        }
        // Pieces from one byte to more than a packet, as receives of any size would bring.
        auto room = reader.room(dst);
        std::size_t piece = 1 + (steer + turn * 7) % 13 * (turn % 3 ? 1 : 50);
        std::size_t n = std::min({room.size(), piece, stream.size() - at});
        std::size_t first = std::min(n, room.payload.size());
        if (first) std::memcpy(room.payload.data(), stream.data() + at, first);
        if (n > first) std::memcpy(room.ahead.data(), stream.data() + at + first, n - first);
        at += n;
        ++turn;
        reader.filled(dst, n);
    }
    if (got != expected) __builtin_trap();
    return 0;
}
