#pragma once
// The read loop of every command that collects several replies: each read has a fresh
// idle deadline; an empty reply ends the loop; whole replies are appended in arrival
// order; an error drops what was collected.

#include <string_view>

#include <quillet/client/async_hdc_client.hpp>
#include <quillet/io/deadlines.hpp>

namespace quillet {

struct ReplyLoop {
    Deadline idle;
    // At the idle deadline: true fails with HdcError::Timeout when nothing was collected;
    // false returns the collected text, even when empty.
    bool timeout_when_empty;
    // The reply just read ends the loop (an end marker); may be null.
    bool (*ends)(std::string_view reply) = nullptr;
    // Runs after each reply that did not end the loop; false ends it with the collected
    // text. May be null.
    Task<bool> (*after_reply)(AsyncHdcClient& client, TextBuffer& collected, std::string_view reply) = nullptr;
};

Task<Result<TextBuffer>> collect_replies(AsyncHdcClient& client, const ReplyLoop& loop);

}  // namespace quillet
