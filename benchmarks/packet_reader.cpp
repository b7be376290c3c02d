/*
 * Frames packets over a fixed READ_AHEAD buffer whose unread bytes lie between begin_ and end_.
 * header() fills at least four bytes and consumes the length, take() hands out buffered payload
 * bytes, and next() chains the two. receive() reads straight into caller memory for the rest of a
 * long payload, once take() has emptied the buffer.
 */
#include "packet_reader.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace bench {

void append_packet(std::string& out, std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    for (auto piece : pieces) size += piece.size();
    std::uint32_t header = htonl(static_cast<std::uint32_t>(size));
    out.append(reinterpret_cast<const char*>(&header), sizeof header);
    for (auto piece : pieces) out.append(piece);
}

bool PacketReader::fill(std::size_t need) {
    // For a need up to MAX_PAYLOAD, which is under half of READ_AHEAD, the bytes fit once moved to
    // the front.
    if (begin_ + need > READ_AHEAD) {  // a packet runs past the end: move its start to the front
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    while (end_ - begin_ < need) {
        // Each recv asks for all the free space after end_, so one call may bring several packets.
        ssize_t got = ::recv(fd_, buffer_.get() + end_, READ_AHEAD - end_, 0);
        if (got <= 0) return false;
        end_ += static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<std::size_t> PacketReader::header() {
    if (!fill(4)) return std::nullopt;
    std::uint32_t header;
    std::memcpy(&header, buffer_.get() + begin_, sizeof header);
    const std::size_t size = ntohl(header);
    if (size == 0 || size > MAX_PAYLOAD) return std::nullopt;
    begin_ += 4;
    return size;
}

std::optional<std::string_view> PacketReader::take(std::size_t size, std::size_t want) {
    if (!fill(want)) return std::nullopt;
    // Example: size 500000 with 200000 bytes buffered and want 4 returns those 200000 bytes, and
    // receive() must fetch the other 300000.
    std::string_view part(buffer_.get() + begin_, std::min(size, end_ - begin_));
    begin_ += part.size();
    if (begin_ == end_) begin_ = end_ = 0;  // the next receive gets the whole buffer
    return part;
}

bool PacketReader::receive(char* to, std::size_t size) {
    while (size) {
        ssize_t got = ::recv(fd_, to, size, MSG_WAITALL);
        if (got <= 0) return false;
        to += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<std::string_view> PacketReader::next() {
    auto size = header();
    if (!size) return std::nullopt;
    return take(*size, *size);
}

}  // namespace bench
