// shell and hilog: one command, then replies until an empty one or an idle deadline.

#include <quillet/client/reply_loop.hpp>
#include <quillet/protocol/command_text.hpp>
#include <quillet/protocol/utf8.hpp>

namespace quillet {

namespace {

// After a reply ending in a line feed or NUL the shell takes a short look for a trailing
// raw packet; whatever ends that look without a packet ends the shell, quietly.
Task<bool> shell_probe(AsyncHdcClient& client, TextBuffer& collected, std::string_view reply) {
    if (reply.back() != '\n' && reply.back() != '\0') co_return true;
    auto payload = co_await client.read_packet(Clock::now() + deadline_of(Deadline::ShellProbe));
    if (!payload) co_return false;
    std::string_view bytes = payload->view();
    utf8::append_replacing(collected, bytes.size() == 1 ? bytes : bytes.substr(2));
    co_return true;
}

constexpr ReplyLoop SHELL_LOOP{Deadline::ShellIdle, false, nullptr, &shell_probe};
constexpr ReplyLoop HILOG_LOOP{Deadline::HilogIdle, true};

}  // namespace

Task<Result<TextBuffer>> AsyncHdcClient::shell(std::string_view command) {
    if (auto sent = co_await send_command(command_text::shell(command)); !sent) co_return fail(std::move(sent.error()));
    co_return co_await collect_replies(*this, SHELL_LOOP);
}

Task<Result<TextBuffer>> AsyncHdcClient::hilog(std::optional<std::string_view> args) {
    if (auto sent = co_await send_command(command_text::hilog(args)); !sent) co_return fail(std::move(sent.error()));
    co_return co_await collect_replies(*this, HILOG_LOOP);
}

}  // namespace quillet
