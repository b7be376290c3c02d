#pragma once
// The reading of every command that takes exactly one reply, read without a deadline
// (list targets, wait, fport, rport, fport rm, uninstall): the reply, or the read's
// error, then the command's rule turns the reply text into the result. Whatever the
// server sends after that one reply stays for the next read.

#include <optional>
#include <utility>

#include "protocol/reading/reply_reading.hpp"

namespace quillet {

template <class T> class ReadOneReply final : public ReplyReading {
public:
    using Rule = Result<T> (*)(TextBuffer reply);
    explicit ReadOneReply(Rule rule) : rule_(rule) {}

    Action start() override { return read_reply(std::nullopt); }
    TextBuffer& sink() override { return reply_; }
    Action on_reply(std::size_t) override {
        result_.emplace(rule_(std::move(reply_)));
        return done();
    }
    Action on_error(HdcError error) override {
        result_.emplace(fail(std::move(error)));
        return done();
    }

    Result<T> result() && { return std::move(*result_); }

private:
    Rule rule_;
    TextBuffer reply_;
    std::optional<Result<T>> result_;
};

// The rule of the commands whose result is the reply text itself.
inline Result<TextBuffer> reply_as_is(TextBuffer reply) { return reply; }

}  // namespace quillet
