#pragma once
// The reading of every command that collects several replies (shell, hilog, install, the
// file transfers), configured by the command's rules:
//
//   read a reply under the idle timeout -> empty: done, with the text so far
//                                       -> holds an end marker: appended, done
//                                       -> ends in a line feed or NUL, with the probe on:
//                                          appended, then read a raw packet under the
//                                          probe timeout -> its text appended (decoding
//                                          with replacement); any failure ends quietly
//                                       -> otherwise appended, read again
//   the idle deadline passes            -> done with the text so far, or HdcError::Timeout
//                                          when nothing was collected and the rules say so
//   a read fails                        -> that error; the text collected is dropped
//
// Each read names its timeout afresh, so every deadline is an idle one.

#include <span>
#include <string_view>

#include "protocol/reading/reply_reading.hpp"

namespace quillet {

// The bytes of a probe's payload that become text: a 1-byte payload whole, a longer one
// without its first two bytes, whatever they are. (A main read's reply text, its code
// dropped and its UTF-8 checked, is made by the packet reader as the payload arrives.)
inline std::string_view probe_payload_bytes(std::string_view payload) {
    return payload.size() == 1 ? payload : payload.substr(2);
}

struct CollectingRules {
    enum class AtDeadline { ReturnCollected, TimeoutWhenNothingCollected };

    TimeoutName idle;  // the timeout of every main read
    AtDeadline at_deadline;
    std::span<const std::string_view> end_markers{};  // each tested on the reply just read
    bool probe_after_line_end = false;                // the shell's short extra read
};

class CollectReplies final : public ReplyReading {
public:
    // The text is collected into `output`, which must be empty; its storage holds the
    // text, and releases it when the reading fails.
    explicit CollectReplies(const CollectingRules& rules, TextBuffer output = {})
        : rules_(rules), collected_(std::move(output)) {}

    Action start() override { return read_reply(rules_.idle); }
    TextBuffer& sink() override { return collected_; }
    Action on_reply(std::size_t length) override;
    Action on_raw(std::string_view payload) override;
    Action on_deadline() override;
    Action on_error(HdcError error) override;

    Result<TextBuffer> result() &&;

private:
    Action fail_with(HdcError error);

    CollectingRules rules_;
    bool probing_ = false;  // the pending read is the probe
    TextBuffer collected_;
    std::optional<HdcError> error_;
};

}  // namespace quillet
