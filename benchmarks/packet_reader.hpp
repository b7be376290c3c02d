#pragma once
// Length-prefixed packets for the benchmark programs: a 4-byte big-endian length, then
// the payload. PacketReader reads through a read-ahead buffer, as a good plain client
// does: one receive may bring several packets, or a header together with its payload.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace bench {

inline constexpr std::size_t MAX_PAYLOAD = 523264;
inline constexpr std::size_t READ_AHEAD = 1 << 20;

// Appends one packet whose payload is the pieces one after the other.
void append_packet(std::string& out, std::initializer_list<std::string_view> pieces);

class PacketReader {
public:
    // The buffer is allocated, not touched: an idle reader costs no resident pages.
    explicit PacketReader(int fd) : fd_(fd), buffer_(new char[READ_AHEAD]) {}

    // The next payload, a view into the buffer valid until the next call; nothing at the
    // end of the stream, on a receive error or timeout, or on a length of 0 or above
    // MAX_PAYLOAD.
    std::optional<std::string_view> next();

    // The pieces of next(), for a reader that takes a long payload straight from the
    // socket: the size from the next header; up to `size` bytes already buffered (at
    // least `want` of them, unless the stream fails); the rest, once nothing is buffered.
    std::optional<std::size_t> header();
    std::optional<std::string_view> take(std::size_t size, std::size_t want);
    bool receive(char* to, std::size_t size);

private:
    bool fill(std::size_t need);

    int fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0;  // first byte not handed out yet
    std::size_t end_ = 0;    // one past the last byte received
};

}  // namespace bench
