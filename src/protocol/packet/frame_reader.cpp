/*
 * Reads length-prefixed frames in two phases: want names where the next bytes go, and advance
 * records how many arrived there. Header bytes collect in header_ until the header is whole. Its
 * decoded length then switches the reader to the payload, which goes to the end of the caller's
 * buffer. abandon moves a partial payload into kept_ for the next want to restore, and reset drops
 * everything.
 */
#include <quillet/protocol/packet/frame_reader.hpp>

#include <cstring>

#include <quillet/protocol/packet/frame_header.hpp>

namespace quillet {

std::span<unsigned char> FrameReader::want(TextBuffer& dst) {
    if (!in_payload_) return {header_ + header_have_, FRAME_HEADER_SIZE - header_have_};
    if (!attached_) {
        start_ = dst.size();
        dst.reserve(start_ + length_);
        // Bytes kept by an abandoned read are restored at start_ first, so the receive resumes
        // after them.
        std::memcpy(dst.data() + start_, kept_.data(), kept_.size());
        dst.set_size(start_ + have_);
        kept_.clear();
        kept_.shrink_to_fit();
        attached_ = true;
    }
    return {reinterpret_cast<unsigned char*>(dst.data()) + start_ + have_, length_ - have_};
}

Result<bool> FrameReader::advance(TextBuffer& dst, std::size_t n) {
    if (!in_payload_) {
        header_have_ += static_cast<std::uint8_t>(n);
        if (header_have_ < FRAME_HEADER_SIZE) return false;
        header_have_ = 0;
        auto length = decode_frame_length(header_);
        // A refused length leaves the reader in the header phase with header_have_ back at zero.
        if (!length) return fail(std::move(length.error()));
        in_payload_ = true;
        length_ = *length;
        have_ = 0;
        return false;
    }
    have_ += static_cast<std::uint32_t>(n);
    dst.set_size(start_ + have_);
    if (have_ < length_) return false;
    in_payload_ = attached_ = false;
    return true;
}

void FrameReader::abandon(TextBuffer& dst) {
    if (!attached_) return;
    // kept_ takes the have_ bytes received so far, and dst is cut back to where the payload began.
    kept_.assign(dst.data() + start_, have_);
    dst.set_size(start_);
    attached_ = false;
}

void FrameReader::reset(TextBuffer& dst) {
    if (attached_) dst.set_size(start_);
    *this = FrameReader{};
}

}  // namespace quillet
