#pragma once
// The reading rules of one command, without I/O: a reading algorithm is told what each
// read gave and answers with the next Action. A driver owns the stream and the clock:
//
//   start() -> read a reply: the driver appends its text to sink() -> on_reply(length)
//           -> read a raw packet                                   -> on_raw(payload)
//           -> the read's deadline passed                          -> on_deadline()
//           -> the send or a read failed (sink() as it was)        -> on_error(error)
//   ... until an answer is done(); the algorithm then holds the result.
//
// The algorithm owns the text it collects: each reply's text arrives at the end of
// sink(), in place, so a long output is received straight into its final buffer.

#include <cstddef>
#include <string_view>

#include <quillet/hdc_error.hpp>
#include "protocol/reading/action.hpp"
#include <quillet/text_buffer.hpp>

namespace quillet {

class ReplyReading {
public:
    virtual Action start() = 0;
    virtual TextBuffer& sink() = 0;
    // The last `length` bytes of sink() are the reply text just read.
    virtual Action on_reply(std::size_t length) = 0;
    // Only after asking for a raw packet, and only after asking for a deadline; an
    // algorithm that asks for neither keeps these: a call is a broken invariant.
    virtual Action on_raw(std::string_view payload);
    virtual Action on_deadline();
    virtual Action on_error(HdcError error) = 0;

protected:
    ~ReplyReading() = default;
};

}  // namespace quillet
