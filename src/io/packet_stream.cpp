#include "io/packet_stream.hpp"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "io/readiness.hpp"
#include "protocol/packet/frame_header.hpp"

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

    const int fd = stream.socket_.get();
    std::size_t sent = 0;
    while (sent < total) {
        ssize_t n = ::send(fd, packet + sent, total - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) co_return fail(HdcError::io("write zero"));
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) co_return fail(HdcError::os(errno));
        // Writes wait without a deadline; an error the socket reports comes from the next send.
        co_await Readiness(stream.loop_, fd, POLLOUT);
    }
    co_return Status{};
}

void PacketStream::abandon_read(TextBuffer& dst) {
    try {
        reader_.abandon(dst);
    } catch (...) {
        ended_ = true;
        throw;
    }
}

Task<Result<std::size_t>> read_packet_frame(PacketStream& stream, TextBuffer& dst, PayloadForm form,
                                            std::optional<Clock::time_point> deadline) {
    FrameReader& reader = stream.reader_;
    // Whatever leaves the read while its packet is placed in `dst` (an exception, or this
    // frame destroyed while it waits) gives the read up first, so that the reader never
    // holds on to a buffer its caller is about to free.
    struct GiveUpOnExit {
        PacketStream& stream;
        TextBuffer& dst;
        ~GiveUpOnExit() {
            if (!stream.reader_.attached()) return;
            try {
                stream.abandon_read(dst);
            } catch (...) {
                // The stream has ended; the exception on its way, if any, is the one reported.
            }
        }
    } give_up_on_exit{stream, dst};
    const std::size_t start = dst.size();
    // The end of the stream, and a receive error too, end the stream for good.
    auto ended = [&](HdcError error) {
        stream.ended_ = true;
        reader.reset(dst);
        return fail(std::move(error));
    };
    if (stream.ended_) co_return ended(HdcError::io("early eof"));
    const int fd = stream.socket_.get();
    reader.begin(form);
    for (;;) {
        auto whole = reader.take(dst);
        if (!whole) co_return fail(std::move(whole.error()));
        if (*whole) co_return dst.size() - start;
        const FrameReader::Room room = reader.room(dst);
        // Without a deadline the receive itself is the wait: the kernel's own, one system
        // call where a poll and a receive would be two. With one, a receive is tried while
        // bytes may be waiting, and poll waits until the deadline.
        const bool tried = !deadline || !stream.drained_;
        if (tried) {
            iovec parts[2] = {{room.payload.data(), room.payload.size()}, {room.ahead.data(), room.ahead.size()}};
            msghdr message{};
            message.msg_iov = parts;
            message.msg_iovlen = 2;
            ssize_t n = ::recvmsg(fd, &message, deadline ? MSG_DONTWAIT : 0);
            if (n > 0) {
                reader.received(dst, static_cast<std::size_t>(n));
                stream.drained_ = static_cast<std::size_t>(n) < room.size();
                continue;
            }
            if (n == 0) co_return ended(HdcError::io("early eof"));
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) co_return ended(HdcError::os(errno));
            stream.drained_ = true;  // empty, or a socket that does not block: poll waits
        }
        // Nothing there. The deadline is looked at only now, when a receive could not
        // complete the packet; one that has passed ends the read, after one more receive
        // when none was just tried.
        if (deadline && Clock::now() >= *deadline) {
            if (tried) {
                stream.abandon_read(dst);
                co_return fail(HdcError::Timeout{});
            }
        } else {
            co_await Readiness(stream.loop_, fd, POLLIN, deadline);
        }
        // Woken, by bytes, an error, the end of the stream or the deadline: the receive
        // is tried before the deadline is looked at.
        stream.drained_ = false;
    }
}

}  // namespace quillet
