#pragma once
// One TCP stream to the server with its reading state (the packet being read and the
// bytes read ahead). Packets are written and read here only: write_packet sends header
// and payload as one buffer with the no-signal flag; read_packet_frame appends exactly one
// payload to the caller's buffer, resuming a packet that an earlier read left half done
// and taking packets that an earlier receive brought along.
//
// A read without a deadline waits in the receive itself, on a socket that blocks, so a
// round trip costs a send and a receive, as a plain blocking client's does. A read with a
// deadline receives without blocking while bytes may be waiting there; once a receive came
// back short, the socket is empty and the next such read polls first, until the deadline.
// A write waits in the send itself until the socket has taken the whole packet: nothing is
// allocated once its first byte has left, so no failure can leave half a packet on the
// wire with the next one's bytes inside it, and a write never needs a coroutine.

#include <optional>
#include <string_view>

#include <quillet/event_loop.hpp>
#include <quillet/hdc_error.hpp>
#include <quillet/task.hpp>
#include <quillet/text_buffer.hpp>

#include "io/descriptor.hpp"
#include "protocol/packet/reader.hpp"

namespace quillet {

class PacketStream {
public:
    // `socket` is connected; it blocks (a socket that does not only costs a poll per read,
    // and one per send that finds no room).
    PacketStream(EventLoop& loop, Descriptor socket) : loop_(loop), socket_(std::move(socket)) {}
    PacketStream(const PacketStream&) = delete;
    PacketStream& operator=(const PacketStream&) = delete;

private:
    friend Task<Status> write_packet(PacketStream&, std::string_view);
    friend Task<Result<std::size_t>> read_packet_frame(PacketStream&, TextBuffer&, PayloadForm,
                                                       std::optional<Clock::time_point>);
    friend Task<Result<std::size_t>> wait_and_read(PacketStream&, TextBuffer&, std::size_t,
                                                   std::optional<Clock::time_point>);

    // Sends all of `bytes`, waiting for room as long as it takes.
    Status send_all(const char* bytes, std::size_t size);
    // Receives until the packet whose payload goes to `dst` from `start` on is whole or
    // refused, the stream fails or the deadline has passed: the read's result. Nothing
    // when the read has to wait for the socket first.
    std::optional<Result<std::size_t>> advance_read(TextBuffer& dst, std::size_t start,
                                                    std::optional<Clock::time_point> deadline);
    // Abandons the read, its bytes kept for the next one; when they cannot be kept, the
    // stream ends here and the exception goes on.
    void abandon(TextBuffer& dst);
    // Abandons a read whose packet is placed in `dst`, if there is one, before that buffer
    // goes; when its bytes cannot be kept, the stream ends without a word.
    void abandon_quietly(TextBuffer& dst) noexcept;
    // Ends the stream for good, discarding what was read of it: `error` is the read's result.
    HdcError discard(TextBuffer& dst, HdcError error);

    EventLoop& loop_;
    Descriptor socket_;
    PacketReader reader_;
    // The last receive found the socket empty: a read with a deadline polls before the
    // next one. A new connection has had no time to receive anything.
    bool drained_ = true;
    // The stream ended, a receive failed, or a packet was lost: every later read fails at
    // once, as the kernel would answer a receive after the first two, and as nothing can
    // be read in step after the third.
    bool ended_ = false;
};

// Writes one packet holding `payload`; an oversized payload is refused and nothing is
// written. The task is ready when it is returned: the write has ended.
Task<Status> write_packet(PacketStream& stream, std::string_view payload);

// Reads one packet and appends its payload (or reply text) to `dst`, returning the length
// appended. With a deadline it ends with HdcError::Timeout once the deadline has passed,
// the packet is still incomplete and one more receive has found nothing: the read is
// abandoned, and the bytes taken so far stay with the stream for the next read.
Task<Result<std::size_t>> read_packet_frame(PacketStream& stream, TextBuffer& dst, PayloadForm form = PayloadForm::Raw,
                                            std::optional<Clock::time_point> deadline = std::nullopt);

}  // namespace quillet
