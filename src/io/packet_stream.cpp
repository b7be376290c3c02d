#include "io/packet_stream.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "io/readiness.hpp"
#include "protocol/packet/header.hpp"

namespace quillet {

namespace {

// Short packets are built on the stack: a command costs no allocation of its own.
constexpr std::size_t INLINE_PACKET = 256;

}  // namespace

Status PacketStream::send_all(const char* bytes, std::size_t size) {
    const int fd = socket_.get();
    while (size) {
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n > 0) {
            bytes += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) return fail(HdcError::io("write zero"));
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(HdcError::os(errno));
        // A socket that does not block: poll waits for room, without a deadline as every write does.
        pollfd room{fd, POLLOUT, 0};
        if (::poll(&room, 1, -1) < 0 && errno != EINTR) return fail(HdcError::os(errno));
    }
    return Status{};
}

Task<Status> write_packet(PacketStream& stream, std::string_view payload) {
    if (auto ok = check_outgoing_size(payload.size()); !ok) return Task<Status>::ready(std::move(ok));
    const std::size_t total = PACKET_HEADER_SIZE + payload.size();
    char inline_buffer[INLINE_PACKET];
    std::unique_ptr<char[]> heap;
    char* packet = inline_buffer;
    if (total > INLINE_PACKET) {
        heap.reset(new char[total]);
        packet = heap.get();
    }
    encode_packet_header(static_cast<std::uint32_t>(payload.size()), reinterpret_cast<unsigned char*>(packet));
    std::memcpy(packet + PACKET_HEADER_SIZE, payload.data(), payload.size());
    // From the first byte sent on, only the socket can fail the write.
    return Task<Status>::ready(stream.send_all(packet, total));
}

void PacketStream::abandon(TextBuffer& dst) {
    try {
        reader_.abandon(dst);
    } catch (...) {
        ended_ = true;
        throw;
    }
}

void PacketStream::abandon_quietly(TextBuffer& dst) noexcept {
    if (!reader_.attached()) return;
    try {
        abandon(dst);
    } catch (...) {
        // The stream has ended; an exception on its way, if any, is the one reported.
    }
}

// An exception that leaves while the packet is placed in `dst` abandons the read first, so
// that the reader never holds on to a buffer its caller is about to free.
std::optional<Result<std::size_t>> PacketStream::advance_read(TextBuffer& dst, std::size_t start,
                                                              std::optional<Clock::time_point> deadline) try {
    const int fd = socket_.get();
    for (;;) {
        auto whole = reader_.take(dst);
        if (!whole) return fail(std::move(whole.error()));
        if (*whole) return dst.size() - start;
        const PacketReader::Room room = reader_.room(dst);
        // Without a deadline the receive itself is the wait: the kernel's own, one system
        // call where a poll and a receive would be two. With one, a receive is tried while
        // bytes may be waiting, and poll waits until the deadline.
        const bool tried = !deadline || !drained_;
        if (tried) {
            const int flags = deadline ? MSG_DONTWAIT : 0;
            ssize_t n;
            if (room.payload.empty()) {
                // One place only, the read-ahead buffer: a plain receive, which the kernel
                // serves with less work than a message with its vector of parts.
                n = ::recv(fd, room.ahead.data(), room.ahead.size(), flags);
            } else {
                iovec parts[2] = {{room.payload.data(), room.payload.size()}, {room.ahead.data(), room.ahead.size()}};
                msghdr message{};
                message.msg_iov = parts;
                message.msg_iovlen = 2;
                n = ::recvmsg(fd, &message, flags);
            }
            if (n > 0) {
                reader_.filled(dst, static_cast<std::size_t>(n));
                drained_ = static_cast<std::size_t>(n) < room.size();
                continue;
            }
            if (n == 0) return fail(discard(dst, HdcError::io("early eof")));
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(discard(dst, HdcError::os(errno)));
            drained_ = true;  // empty, or a socket that does not block: poll waits
        }
        // Nothing there. The deadline is looked at only now, when a receive could not
        // complete the packet; one that has passed ends the read, after one more receive
        // when none was just tried.
        if (!deadline || Clock::now() < *deadline) return std::nullopt;
        if (tried) {
            abandon(dst);
            return fail(HdcError::Timeout{});
        }
        drained_ = false;
    }
} catch (...) {
    abandon_quietly(dst);
    throw;
}

HdcError PacketStream::discard(TextBuffer& dst, HdcError error) {
    // The end of the stream, and a receive error too, end the stream for good.
    ended_ = true;
    reader_.discard(dst);
    return error;
}

// The rest of a read that has to wait: poll until the socket is readable or the deadline
// passes, then receive again.
Task<Result<std::size_t>> wait_and_read(PacketStream& stream, TextBuffer& dst, std::size_t start,
                                        std::optional<Clock::time_point> deadline) {
    // This frame destroyed while it waits abandons the read, as an exception would.
    struct AbandonOnExit {
        PacketStream& stream;
        TextBuffer& dst;
        ~AbandonOnExit() { stream.abandon_quietly(dst); }
    } abandon_on_exit{stream, dst};
    for (;;) {
        co_await Readiness(stream.loop_, stream.socket_.get(), POLLIN, deadline);
        // Woken, by bytes, an error, the end of the stream or the deadline: the receive
        // is tried before the deadline is looked at.
        stream.drained_ = false;
        if (auto read = stream.advance_read(dst, start, deadline)) co_return std::move(*read);
    }
}

Task<Result<std::size_t>> read_packet_frame(PacketStream& stream, TextBuffer& dst, PayloadForm form,
                                            std::optional<Clock::time_point> deadline) {
    using Read = Task<Result<std::size_t>>;
    const std::size_t start = dst.size();
    if (stream.ended_) return Read::ready(fail(stream.discard(dst, HdcError::io("early eof"))));
    stream.reader_.begin(form);
    // A read without a deadline receives until its packet is whole, and so does one whose
    // packet is here already: neither needs a coroutine.
    if (auto read = stream.advance_read(dst, start, deadline)) return Read::ready(std::move(*read));
    // The waiting frame, or this thread's cache of frames, may be the allocation that fails,
    // with the packet placed in `dst` already: the read is abandoned, as advance_read does.
    try {
        return wait_and_read(stream, dst, start, deadline);
    } catch (...) {
        stream.abandon_quietly(dst);
        throw;
    }
}

}  // namespace quillet
