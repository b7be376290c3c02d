/*
 * Carries out PacketReader's reads. take decodes a header from the read-ahead buffer, attach marks
 * where the payload starts in the caller's buffer, place holds the first bytes back until the
 * reply code is decided, and finish checks UTF-8. room and filled let a receive land straight in
 * the caller's buffer or in the read-ahead buffer. An abandoned read saves its bytes in kept_, and
 * the next attach runs them through place again.
 */
#include "protocol/packet/reader.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "protocol/packet/header.hpp"
#include "protocol/reply_code.hpp"
#include "protocol/utf8.hpp"

namespace quillet {

void PacketReader::attach(TextBuffer& dst) {
    // The payload will fill dst from start_ for length_ bytes; reserving that now lets room hand
    // out the rest of the payload directly.
    start_ = dst.size();
    dst.reserve(start_ + length_);
    attached_ = true;
    decided_ = false;
    dropped_ = 0;
    have_ = 0;
    checked_ = 0;
    // Bytes from an abandoned read, their code bytes included, are placed again from scratch,
    // since decided_ and have_ were just reset.
    if (kept_.empty()) return;
    std::string kept = std::move(kept_);
    kept_.clear();
    place(dst, reinterpret_cast<const unsigned char*>(kept.data()), kept.size());
}

void PacketReader::copy_text(TextBuffer& dst, const unsigned char* bytes, std::size_t n) {
    char* to = dst.data() + dst.size();
    const auto* from = reinterpret_cast<const char*>(bytes);
    if (form_ == PayloadForm::ReplyText) {
        // copy_ascii's count is added to checked_ only while checked_ covers everything placed so
        // far, so checked_ stays a run of leading bytes and finish scans from there.
        const bool contiguous = checked_ == dst.size() - start_;
        const std::size_t ascii = utf8::copy_ascii(to, from, n);
        if (contiguous) checked_ += ascii;
    } else {
        std::memcpy(to, from, n);
    }
    dst.set_size(dst.size() + n);
}

void PacketReader::place(TextBuffer& dst, const unsigned char* bytes, std::size_t n) {
    const unsigned char* const first = bytes;
    while (n && !decided_) {
        prefix_[have_++] = *bytes++;
        --n;
        if (have_ < prefix_length()) continue;
        decided_ = true;
        std::string_view prefix(reinterpret_cast<const char*>(prefix_), have_);
        // Reply text asks reply_prefix_length how many of the collected bytes are a code, while
        // raw payloads drop none. A one-byte payload decides on its single byte.
        dropped_ = form_ == PayloadForm::ReplyText ? static_cast<std::uint8_t>(reply_prefix_length(prefix)) : 0;
        // With a nonzero drop, prefix_ is never copied, so those bytes never reach dst.
        if (dropped_) break;
        if (static_cast<std::size_t>(bytes - first) == have_) {
            // They all came with this call: they go out with the rest, in one copy.
            bytes = first;
            n += have_;
            have_ = 0;
        } else {
            // The prefix came over earlier calls, so it is copied out of prefix_ ahead of this
            // call's bytes.
            copy_text(dst, prefix_, have_);
        }
    }
    if (!n) return;
    copy_text(dst, bytes, n);
    // have_ counts every payload byte taken, any dropped code included, so it can be compared with
    // length_.
    have_ += static_cast<std::uint32_t>(n);
}

Result<bool> PacketReader::take(TextBuffer& dst) {
    if (!in_payload_) {
        if (ahead_.size() < PACKET_HEADER_SIZE) return false;
        auto length = decode_packet_length(ahead_.data());
        ahead_.consume(PACKET_HEADER_SIZE);
        if (!length) {
            // settle gives the read-ahead buffer back if the refused header was all it held.
            ahead_.settle();
            return fail(std::move(length.error()));
        }
        in_payload_ = true;
        length_ = *length;
    }
    if (!attached_) attach(dst);
    // Takes no more than the packet still needs; bytes past it stay read ahead for the next
    // packet.
    const std::size_t n = std::min<std::size_t>(ahead_.size(), length_ - have_);
    if (n) {
        place(dst, ahead_.data(), n);
        ahead_.consume(n);
    }
    if (have_ < length_) return false;
    return finish(dst);
}

Result<bool> PacketReader::finish(TextBuffer& dst) {
    in_payload_ = attached_ = false;
    // Remembered so that room keeps the read-ahead part small while the next header is read.
    after_long_ = length_ >= DIRECT_FROM;
    ahead_.settle();
    if (form_ == PayloadForm::Raw) return true;
    const std::string_view text = dst.view().substr(start_);
    // Every text byte was counted as ASCII while it was copied, so no scan is needed.
    if (checked_ == text.size()) return true;
    bool non_ascii = false;
    if (auto bad = utf8::find_invalid(text, checked_, &non_ascii)) {
        HdcError::Utf8 error{std::string(text), bad->index, bad->sequence_length};
        // The error holds a copy of the whole text, and dst is cut back to where the packet began.
        dst.set_size(start_);
        return fail(std::move(error));
    }
    if (non_ascii) dst.note_non_ascii();
    return true;
}

PacketReader::Room PacketReader::room(TextBuffer& dst) {
    Room room;
    direct_ = 0;
    if (in_payload_ && !attached_) attach(dst);  // the bytes an abandoned read kept go first
    // Direct receiving waits until the prefix is decided; until then every byte goes through the
    // read-ahead buffer and place.
    if (in_payload_ && decided_) {
        direct_ = length_ - have_;
        room.payload = {reinterpret_cast<unsigned char*>(dst.data()) + dst.size(), direct_};
    }
    room.ahead = ahead_.room();
    // During a long payload, or after one while waiting for the next header, the read-ahead part
    // is capped, so a 64 KiB room shrinks to 4 KiB.
    if (in_payload_ ? length_ >= DIRECT_FROM : after_long_)
        room.ahead = room.ahead.first(std::min(room.ahead.size(), AHEAD_BEHIND_DIRECT));
    return room;
}

void PacketReader::filled(TextBuffer& dst, std::size_t n) {
    // The payload part fills first: with direct_ 100 and n 150, 100 bytes go to dst and 50 to the
    // read-ahead buffer.
    const std::size_t direct = std::min(n, direct_);
    have_ += static_cast<std::uint32_t>(direct);
    dst.set_size(dst.size() + direct);
    ahead_.filled(n - direct);
    // Cleared so that a filled call without a fresh room adds nothing to dst.
    direct_ = 0;
}

void PacketReader::abandon(TextBuffer& dst) {
    if (attached_) {
        // The payload's bytes as they came, its code included, for the next read to place.
        const std::size_t code = decided_ ? dropped_ : have_;
        std::string kept;
        try {
            // Memory is reserved before any state changes, so a failed allocation leaves the
            // packet intact until discard runs.
            kept.reserve(code + dst.size() - start_);
        } catch (...) {
            discard(dst);  // without them the packet cannot be finished; nor is the caller's buffer held
            throw;
        }
        kept.assign(reinterpret_cast<const char*>(prefix_), code);
        kept.append(dst.data() + start_, dst.size() - start_);
        kept_ = std::move(kept);
        dst.set_size(start_);
        attached_ = decided_ = false;
        // have_ restarts at zero because attach replays kept_ through place, which counts those
        // bytes again.
        have_ = 0;
    }
    ahead_.settle();
}

void PacketReader::discard(TextBuffer& dst) {
    // Only an attached read has written into dst, and cutting it back to start_ removes the
    // partial payload.
    if (attached_) dst.set_size(start_);
    in_payload_ = attached_ = false;
    have_ = 0;
    kept_.clear();
    kept_.shrink_to_fit();
    ahead_.clear();
}

}  // namespace quillet
