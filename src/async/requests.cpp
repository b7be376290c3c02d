// One request, one reply: the steps every command is made of.

#include <quillet/async_hdc_client.hpp>

#include "io/packet_stream.hpp"

namespace quillet {

Task<Status> AsyncHdcClient::send_command(std::string_view command) {
    if (!ready()) co_return fail(HdcError::NotConnected{});
    co_return co_await write_packet(*stream, command);
}

Task<Result<TextBuffer>> AsyncHdcClient::read_packet(std::optional<Clock::time_point> deadline) {
    if (!ready()) co_return fail(HdcError::NotConnected{});
    TextBuffer payload;
    if (auto read = co_await read_packet_frame(*stream, payload, PayloadForm::Raw, deadline); !read)
        co_return fail(std::move(read.error()));
    co_return std::move(payload);
}

Task<Result<TextBuffer>> AsyncHdcClient::read_response(std::optional<Clock::time_point> deadline) {
    if (!ready()) co_return fail(HdcError::NotConnected{});
    TextBuffer text;
    if (auto read = co_await read_packet_frame(*stream, text, PayloadForm::ReplyText, deadline); !read)
        co_return fail(std::move(read.error()));
    co_return std::move(text);
}

}  // namespace quillet
