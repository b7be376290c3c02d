#pragma once
// The state of the packet being read, kept with the connection so that a read cut off by a
// deadline loses nothing: the next read resumes where it stopped.
//
// Flow: want() names the bytes the next recv should fill (the missing header bytes, or the
// missing payload bytes at the end of the caller's buffer); advance() records what arrived.
// Each read ends with exactly one of: advance() reporting the frame complete, abandon()
// (deadline: the partial payload moves into the reader) or reset() (the stream failed).
// No I/O happens here.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <quillet/error/hdc_error.hpp>
#include <quillet/protocol/text_buffer.hpp>

namespace quillet {

class FrameReader {
public:
    // Where the next received bytes go. Appends the payload bytes kept by an abandoned
    // read to `dst` when the payload starts there.
    std::span<unsigned char> want(TextBuffer& dst);
    // `n` bytes arrived in the span of the last want(). True once the whole payload is in
    // `dst`; an error for a refused length (whose 4 header bytes are then consumed).
    Result<bool> advance(TextBuffer& dst, std::size_t n);
    // The read gives up before the frame is whole: keep its bytes for the next read.
    void abandon(TextBuffer& dst);
    // The stream failed: the partial frame is lost.
    void reset(TextBuffer& dst);

    // Nothing of a packet has been taken yet.
    bool idle() const { return header_have_ == 0 && !in_payload_; }

private:
    unsigned char header_[4] = {};
    std::uint8_t header_have_ = 0;
    bool in_payload_ = false;
    bool attached_ = false;  // payload bytes live in the caller's buffer from `start_`
    std::uint32_t length_ = 0;
    std::uint32_t have_ = 0;
    std::size_t start_ = 0;
    std::string kept_;  // payload bytes of an abandoned read
};

}  // namespace quillet
