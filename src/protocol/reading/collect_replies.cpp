/*
 * Runs the collecting reading one read at a time: each callback checks or appends text in
 * collected_ and answers with the next read or with done(). probing_ marks that the pending read
 * is the shell's probe, which changes how a deadline or an error ends the reading. fail_with
 * stores error_, which makes result() fail.
 */
#include "protocol/reading/collect_replies.hpp"

#include "protocol/reply_text.hpp"
#include "protocol/utf8.hpp"

namespace quillet {

Action CollectReplies::on_reply(std::size_t length) {
    if (length == 0) return done();
    // The reply just read is the last `length` bytes of collected_, which the driver appended
    // before this call.
    const std::string_view reply = collected_.view().substr(collected_.size() - length);
    if (contains_any(reply, rules_.end_markers)) return done();
    // length is not zero here, so back() is valid.
    if (rules_.probe_after_line_end && (reply.back() == '\n' || reply.back() == '\0')) {
        probing_ = true;
        return read_raw(TimeoutName::ShellProbe);
    }
    return read_reply(rules_.idle);
}

Action CollectReplies::on_raw(std::string_view payload) {
    // The probe's text is not looked at: a main read always follows it.
    utf8::append_replacing(collected_, probe_payload_bytes(payload));
    probing_ = false;
    return read_reply(rules_.idle);
}

Action CollectReplies::on_deadline() {
    if (!probing_ && collected_.empty() &&
        rules_.at_deadline == CollectingRules::AtDeadline::TimeoutWhenNothingCollected)
        return fail_with(HdcError::Timeout{});
    return done();
}

Action CollectReplies::on_error(HdcError error) {
    if (probing_) return done();  // whatever ends the probe without a packet ends the reading quietly
    return fail_with(std::move(error));
}

Action CollectReplies::fail_with(HdcError error) {
    error_ = std::move(error);
    // A failed reading keeps no text, so the storage goes back at once.
    collected_.release();
    return done();
}

Result<TextBuffer> CollectReplies::result() && {
    if (error_) return fail(std::move(*error_));
    return std::move(collected_);
}

}  // namespace quillet
