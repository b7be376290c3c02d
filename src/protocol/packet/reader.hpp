#pragma once
// The reading state of one connection: the packet being read and the bytes received past
// it, kept with the connection so that a read cut off by a deadline loses nothing and a
// reply that arrives after an operation is read by the next one. No I/O happens here.
//
// Flow of one read: begin() -> take() works through the bytes already here -> while the
// packet is incomplete: room() names where the next receive goes (the rest of a payload
// straight into the caller's buffer, then the read-ahead buffer for the next headers and
// small packets) -> filled() -> take() again. Each read ends with exactly one of: take()
// reporting the packet whole or refused, abandon() (a deadline: the partial payload stays
// here) or discard() (the stream failed: everything is lost).
//
// A reply text is placed without its reply code and checked as strict UTF-8 while it is
// copied; only the bytes received straight into the caller's buffer are scanned once
// more, when the packet is whole. Bytes reach the caller's buffer only once the first two
// bytes of the payload have decided whether they are a code, so dropping one never moves
// the text.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <quillet/hdc_error.hpp>
#include <quillet/text_buffer.hpp>
#include "protocol/packet/read_ahead.hpp"

namespace quillet {

// What a read makes of the payload: the bytes as they are, or reply text (a leading reply
// code dropped, the rest valid UTF-8, non-ASCII text noted in the buffer).
enum class PayloadForm { Raw, ReplyText };

class PacketReader {
public:
    // A packet this long is received straight into the caller's buffer with only a little
    // read-ahead behind it: one receive per long packet, almost no copy. After a long
    // packet the next one is likely long too, so its header is read with that little
    // read-ahead as well, lest the read-ahead buffer take in most of its payload.
    static constexpr std::size_t DIRECT_FROM = 16 * 1024;
    static constexpr std::size_t AHEAD_BEHIND_DIRECT = 4 * 1024;

    struct Room {
        std::span<unsigned char> payload;  // first: the rest of the payload, in the caller's buffer
        std::span<unsigned char> ahead;    // then: the read-ahead buffer
        std::size_t size() const { return payload.size() + ahead.size(); }
    };

    // Starts a read whose payload goes to the end of `dst`.
    void begin(PayloadForm form) { form_ = form; }
    // True once the payload (or reply text) is whole at the end of `dst`; an error for a
    // refused length (whose 4 header bytes are consumed) or a reply that is not UTF-8 (the
    // packet consumed, `dst` as it was).
    Result<bool> take(TextBuffer& dst);
    Room room(TextBuffer& dst);
    // `n` bytes arrived in the last room, payload part first.
    void filled(TextBuffer& dst, std::size_t n);
    // The read ends before the packet is whole: its bytes stay for the next read. When
    // there is no memory to keep them, the reader discards everything (the packet is lost)
    // and rethrows.
    void abandon(TextBuffer& dst);
    // The stream failed: the partial packet and the bytes read ahead are lost.
    void discard(TextBuffer& dst);

    // Nothing of a packet taken, and nothing read ahead.
    bool idle() const { return !in_payload_ && ahead_.size() == 0; }
    // The packet being read is placed in the caller's buffer: the read must end with take()
    // reporting it whole, abandon() or discard() before that buffer goes away.
    bool attached() const { return attached_; }

private:
    void attach(TextBuffer& dst);
    void place(TextBuffer& dst, const unsigned char* bytes, std::size_t n);
    void copy_text(TextBuffer& dst, const unsigned char* bytes, std::size_t n);
    Result<bool> finish(TextBuffer& dst);
    std::size_t prefix_length() const { return length_ < 2 ? length_ : 2; }

    PayloadForm form_ = PayloadForm::Raw;
    bool in_payload_ = false;
    bool attached_ = false;  // this read places the payload in the caller's buffer from `start_`
    bool decided_ = false;   // the first bytes are known, and whether they are a code
    std::uint8_t dropped_ = 0;
    unsigned char prefix_[2] = {};
    std::uint32_t length_ = 0;
    std::uint32_t have_ = 0;  // payload bytes taken by this read
    std::size_t start_ = 0;
    std::size_t checked_ = 0;  // leading text bytes known to be ASCII
    std::size_t direct_ = 0;   // payload part of the last room
    bool after_long_ = false;  // the last packet was long
    std::string kept_;         // payload bytes of an abandoned read
    ReadAhead ahead_;
};

}  // namespace quillet
