/*
 * Gathers a command's replies into one buffer, with each read appending under a fresh idle
 * deadline. The loop stops on an empty packet, on a reply the loop's ends test accepts, or when
 * after_reply returns false. An idle timeout ends the loop normally with what was gathered. It
 * becomes a Timeout failure only when timeout_when_empty is set and nothing has arrived. Any other
 * read error is returned as it is.
 */
#include <quillet/client/reply_loop.hpp>

namespace quillet {

Task<Result<TextBuffer>> collect_replies(AsyncHdcClient& client, const ReplyLoop& loop) {
    TextBuffer collected;
    for (;;) {
        // The deadline restarts for every read, so it bounds the silence between replies, not the
        // whole command.
        auto read = co_await client.read_response_into(collected, Clock::now() + deadline_of(loop.idle));
        if (!read) {
            if (!read.error().is<HdcError::Timeout>()) co_return fail(std::move(read.error()));
            if (loop.timeout_when_empty && collected.empty()) co_return fail(HdcError::Timeout{});
            co_return std::move(collected);
        }
        if (*read == 0) co_return std::move(collected);
        // read_response_into returns the length it appended, so the newest reply is the buffer's
        // tail.
        std::string_view reply = collected.view().substr(collected.size() - *read);
        if (loop.ends && loop.ends(reply)) co_return std::move(collected);
        if (loop.after_reply && !co_await loop.after_reply(client, collected, reply)) co_return std::move(collected);
    }
}

}  // namespace quillet
