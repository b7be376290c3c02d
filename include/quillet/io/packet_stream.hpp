#pragma once
// One TCP stream to the server with its reading state (the packet being read and the
// bytes read ahead). Packets are written and read here only: write_packet sends header
// and payload as one buffer with the no-signal flag; read_packet_frame appends exactly one
// payload to the caller's buffer, resuming a packet that an earlier read left half done
// and taking packets that an earlier receive brought along.
//
// A receive goes straight to the socket while bytes may be waiting there; once a receive
// came back short, the socket is empty and the next read waits for readiness first, so a
// round trip costs a send, one epoll_wait and one receive.

#include <asio/ip/tcp.hpp>
#include <optional>
#include <string_view>

#include <quillet/error/hdc_error.hpp>
#include <quillet/io/deadlines.hpp>
#include <quillet/io/event_loop.hpp>
#include <quillet/io/task.hpp>
#include <quillet/protocol/packet/frame_reader.hpp>
#include <quillet/protocol/text_buffer.hpp>

namespace quillet {

class PacketStream {
public:
    PacketStream(EventLoop& loop, asio::ip::tcp::socket socket) : loop_(loop), socket_(std::move(socket)) {}
    PacketStream(const PacketStream&) = delete;
    PacketStream& operator=(const PacketStream&) = delete;

private:
    friend Task<Status> write_packet(PacketStream&, std::string_view);
    friend Task<Result<std::size_t>> read_packet_frame(PacketStream&, TextBuffer&, PayloadForm,
                                                       std::optional<Clock::time_point>);

    EventLoop& loop_;
    asio::ip::tcp::socket socket_;
    FrameReader reader_;
    // The last receive found the socket empty: wait for readiness before the next one.
    bool drained_ = false;
    // Gives the read up with its bytes kept for the next one; when they cannot be kept,
    // the stream ends here and the exception goes on.
    void abandon_read(TextBuffer& dst);

    // The stream ended, a receive failed, or a packet was lost: every later read fails at
    // once. Every later receive would give the end, but Asio no longer tries one on its
    // own after the first two, so it is remembered here.
    bool ended_ = false;
};

// Writes one packet holding `payload`; an oversized payload is refused and nothing is written.
Task<Status> write_packet(PacketStream& stream, std::string_view payload);

// Reads one packet and appends its payload (or reply text) to `dst`, returning the length
// appended. With a deadline it gives up with HdcError::Timeout once the deadline has
// passed, the packet is still incomplete and one more receive has found nothing; the bytes
// taken so far stay with the stream for the next read.
Task<Result<std::size_t>> read_packet_frame(PacketStream& stream, TextBuffer& dst, PayloadForm form = PayloadForm::Raw,
                                            std::optional<Clock::time_point> deadline = std::nullopt);

}  // namespace quillet
