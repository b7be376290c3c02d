#pragma once
// Plays the socket for a PacketReader: hands it a byte stream in pieces, as recv would.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "native/wire.hpp"
#include "protocol/packet/header.hpp"
#include "protocol/packet/reader.hpp"

namespace quillet::test {

// Packets as the test side's wire helper makes them, not as the code under test does.
using fake_hdc::packet_of;

struct Feeder {
    std::string stream;
    std::size_t at = 0;
    std::size_t limit = std::string::npos;  // bytes past this have not arrived yet
    std::size_t receives = 0;

    // Copies up to `most` bytes into the room, payload part first; the count given.
    std::size_t fill(const PacketReader::Room& room, std::size_t most) {
        std::size_t n = std::min({room.size(), most, std::min(limit, stream.size()) - at});
        std::size_t first = std::min(n, room.payload.size());
        if (first) std::memcpy(room.payload.data(), stream.data() + at, first);
        if (n > first) std::memcpy(room.ahead.data(), stream.data() + at + first, n - first);
        at += n;
        ++receives;
        return n;
    }

    // One read as the stream does it, receiving at most `piece` bytes at a time. True once
    // the packet is whole; false when the bytes ran out first or the read failed.
    bool read(PacketReader& reader, TextBuffer& dst, std::size_t piece, PayloadForm form = PayloadForm::Raw,
              Result<bool>* failure = nullptr) {
        reader.begin(form);
        for (;;) {
            auto whole = reader.take(dst);
            if (!whole) {
                if (failure) *failure = std::move(whole);
                return false;
            }
            if (*whole) return true;
            if (at >= std::min(limit, stream.size())) return false;
            auto room = reader.room(dst);
            reader.filled(dst, fill(room, piece));
        }
    }
};

}  // namespace quillet::test
