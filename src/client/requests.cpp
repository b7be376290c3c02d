// One request, one reply: the steps every command is made of.

#include <cstring>

#include <quillet/client/async_hdc_client.hpp>
#include <quillet/protocol/reply_code.hpp>
#include <quillet/protocol/utf8.hpp>

namespace quillet {

// Each step checks ready() first, so a client that is not connected fails with NotConnected
// without touching the stream.
Task<Status> AsyncHdcClient::send_command(std::string_view command) {
    if (!ready()) co_return fail(HdcError::NotConnected{});
    co_return co_await write_packet(*stream, command);
}

Task<Result<TextBuffer>> AsyncHdcClient::read_packet(std::optional<Clock::time_point> deadline) {
    if (!ready()) co_return fail(HdcError::NotConnected{});
    TextBuffer payload;
    if (auto read = co_await read_packet_frame(*stream, payload, deadline); !read) co_return fail(std::move(read.error()));
    co_return std::move(payload);
}

// Appends one reply to out and returns how many bytes it added once the reply code is stripped.
Task<Result<std::size_t>> AsyncHdcClient::read_response_into(TextBuffer& out, std::optional<Clock::time_point> deadline) {
    if (!ready()) co_return fail(HdcError::NotConnected{});
    // start marks where this reply begins, so earlier replies already in out are left alone by
    // both the stripping and the UTF-8 check.
    const std::size_t start = out.size();
    auto read = co_await read_packet_frame(*stream, out, deadline);
    if (!read) co_return fail(std::move(read.error()));
    std::size_t length = *read;
    // A leading reply code is removed by moving the rest of the payload down over it. For example,
    // a 10-byte packet with a 3-byte code leaves 7 bytes at start, and 7 is returned.
    if (std::size_t code = reply_prefix_length(out.view().substr(start)); code) {
        std::memmove(out.data() + start, out.data() + start + code, length - code);
        length -= code;
        out.set_size(start + length);
    }
    // The search begins at start, so only the new reply is checked. The error keeps that reply's
    // text with the bad position made relative to it, and out is cut back to where it was.
    if (auto bad = utf8::find_invalid(out.view(), start)) {
        HdcError::Utf8 error{std::string(out.view().substr(start)), bad->index - start, bad->sequence_length};
        out.set_size(start);
        co_return fail(std::move(error));
    }
    co_return length;
}

Task<Result<TextBuffer>> AsyncHdcClient::read_response(std::optional<Clock::time_point> deadline) {
    TextBuffer text;
    if (auto read = co_await read_response_into(text, deadline); !read) co_return fail(std::move(read.error()));
    co_return std::move(text);
}

// command is owned by the coroutine frame, so the temporary texts callers build stay valid while
// send_command is suspended.
Task<Result<TextBuffer>> AsyncHdcClient::one_reply(std::string command) {
    if (auto sent = co_await send_command(command); !sent) co_return fail(std::move(sent.error()));
    co_return co_await read_response();
}

}  // namespace quillet
