// shell and hilog.

#include <quillet/async_hdc_client.hpp>

#include "io/packet_stream.hpp"
#include "protocol/commands.hpp"

namespace quillet {

Task<Result<TextBuffer>> AsyncHdcClient::shell(std::string_view command, TextBuffer output) {
    // Shell output goes into the caller's buffer under SHELL_READING. Any failure comes back
    // through the reading's result.
    CollectReplies reading(SHELL_READING, std::move(output));
    co_await request(shell_command(command), reading);
    co_return std::move(reading).result();
}

Task<Result<TextBuffer>> AsyncHdcClient::hilog(std::optional<std::string_view> args, TextBuffer output) {
    // args is optional, so hilog_command decides the command text when it is absent.
    CollectReplies reading(HILOG_READING, std::move(output));
    co_await request(hilog_command(args), reading);
    co_return std::move(reading).result();
}

}  // namespace quillet
