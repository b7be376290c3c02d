#pragma once
// One TCP stream to the server with the state of the packet being read. Packets are
// written and read here only: write_packet sends header and payload as one buffer with
// the no-signal flag; read_packet_frame appends exactly one payload to the caller's
// buffer, resuming a packet that an earlier read left half done.

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <optional>
#include <string_view>

#include <quillet/error/hdc_error.hpp>
#include <quillet/io/deadlines.hpp>
#include <quillet/io/task.hpp>
#include <quillet/protocol/packet/frame_reader.hpp>
#include <quillet/protocol/text_buffer.hpp>

namespace quillet {

class PacketStream {
public:
    PacketStream(asio::ip::tcp::socket socket, asio::steady_timer timer)
        : socket_(std::move(socket)), timer_(std::move(timer)) {}
    PacketStream(const PacketStream&) = delete;
    PacketStream& operator=(const PacketStream&) = delete;

private:
    friend Task<Status> write_packet(PacketStream&, std::string_view);
    friend Task<Result<std::size_t>> read_packet_frame(PacketStream&, TextBuffer&, std::optional<Clock::time_point>);

    asio::ip::tcp::socket socket_;
    asio::steady_timer timer_;  // the one timer for this stream's read deadlines
    FrameReader reader_;
    // The stream ended or a receive failed. Every later receive would give the end, but
    // Asio no longer tries one on its own after either, so it is remembered here.
    bool ended_ = false;
};

// Writes one packet holding `payload`; an oversized payload is refused and nothing is written.
Task<Status> write_packet(PacketStream& stream, std::string_view payload);

// Reads one packet and appends its payload to `dst`, returning the payload's length. With a
// deadline it gives up with HdcError::Timeout once the deadline has passed and the packet
// is still incomplete; the bytes taken so far stay with the stream for the next read.
Task<Result<std::size_t>> read_packet_frame(PacketStream& stream, TextBuffer& dst,
                                            std::optional<Clock::time_point> deadline = std::nullopt);

}  // namespace quillet
