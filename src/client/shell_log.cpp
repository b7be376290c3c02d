// shell and hilog.

#include <quillet/client/async_hdc_client.hpp>
#include <quillet/protocol/command_text.hpp>
#include <quillet/protocol/reading/shell_log.hpp>

namespace quillet {

Task<Result<TextBuffer>> AsyncHdcClient::shell(std::string_view command, TextBuffer output) {
    // The caller's buffer becomes the reading's sink, so shell output is gathered into it under
    // SHELL_READING's rules.
    CollectReplies reading(SHELL_READING, std::move(output));
    // request() reports failures through the reading rather than returning them, which is why the
    // result is taken from the reading afterwards.
    co_await request(command_text::shell(command), reading);
    co_return std::move(reading).result();
}

Task<Result<TextBuffer>> AsyncHdcClient::hilog(std::optional<std::string_view> args, TextBuffer output) {
    // hilog follows the same pattern under HILOG_READING, with its command built from the optional
    // arguments.
    CollectReplies reading(HILOG_READING, std::move(output));
    co_await request(command_text::hilog(args), reading);
    co_return std::move(reading).result();
}

}  // namespace quillet
