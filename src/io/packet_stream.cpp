#include <quillet/io/packet_stream.hpp>

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <quillet/io/system_error.hpp>
#include <quillet/io/waits.hpp>
#include <quillet/protocol/packet/frame_header.hpp>

namespace quillet {

namespace {

// Short packets are built on the stack: a command costs no allocation of its own.
constexpr std::size_t INLINE_PACKET = 256;

}  // namespace

Task<Status> write_packet(PacketStream& stream, std::string_view payload) {
    if (auto ok = check_outgoing_size(payload.size()); !ok) co_return ok;
    const std::size_t total = FRAME_HEADER_SIZE + payload.size();
    char inline_buffer[INLINE_PACKET];
    std::unique_ptr<char[]> heap;
    char* packet = inline_buffer;
    if (total > INLINE_PACKET) {
        heap.reset(new char[total]);
        packet = heap.get();
    }
    encode_frame_header(static_cast<std::uint32_t>(payload.size()), reinterpret_cast<unsigned char*>(packet));
    std::memcpy(packet + FRAME_HEADER_SIZE, payload.data(), payload.size());

    const int fd = stream.socket_.native_handle();
    std::size_t sent = 0;
    while (sent < total) {
        ssize_t n = ::send(fd, packet + sent, total - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) co_return fail(HdcError::io("write zero"));
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) co_return fail(from_errno(errno));
        if (auto ec = co_await WritableWait(stream.socket_)) co_return fail(from_system_error(ec));
    }
    co_return Status{};
}

Task<Result<std::size_t>> read_packet_frame(PacketStream& stream, TextBuffer& dst,
                                            std::optional<Clock::time_point> deadline) {
    FrameReader& reader = stream.reader_;
    const int fd = stream.socket_.native_handle();
    const std::size_t start = dst.size();
    bool more_expected = false;  // bytes just arrived, so the rest of the packet is likely there
    // The end of the stream, and a receive error too, end the stream for good: Asio would
    // not try this socket again on its own, and the kernel would only answer the end of the
    // stream from now on.
    auto ended = [&](HdcError error) {
        stream.ended_ = true;
        reader.reset(dst);
        return fail(std::move(error));
    };
    if (stream.ended_) co_return ended(HdcError::io("early eof"));
    for (;;) {
        auto room = reader.want(dst);
        std::size_t arrived = 0;
        if (more_expected) {
            // Straight from the socket: going through the loop again would cost a poll.
            ssize_t n = ::recv(fd, room.data(), room.size(), MSG_DONTWAIT);
            if (n > 0) {
                arrived = static_cast<std::size_t>(n);
            } else if (n == 0) {
                co_return ended(HdcError::io("early eof"));
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                co_return ended(from_errno(errno));
            }
        }
        if (arrived == 0) {
            // Asio tries the receive at once, then waits; the deadline only matters when
            // nothing is there.
            auto got = co_await ReceiveSome(stream.socket_, stream.timer_, room, deadline);
            if (got.how == Woken::DeadlinePassed) {
                reader.abandon(dst);
                co_return fail(HdcError::Timeout{});
            }
            if (got.how == Woken::Failed) co_return ended(from_system_error(got.error));
            arrived = got.bytes;
        }
        auto complete = reader.advance(dst, arrived);
        if (!complete) co_return fail(std::move(complete.error()));
        if (*complete) co_return dst.size() - start;
        more_expected = true;
    }
}

}  // namespace quillet
