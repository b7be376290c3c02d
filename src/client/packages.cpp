// install and uninstall.

#include <quillet/client/reply_loop.hpp>
#include <quillet/protocol/command_text.hpp>
#include <quillet/protocol/reply_text.hpp>

namespace quillet {

namespace {
bool install_ended(std::string_view reply) { return contains_any(reply, INSTALL_END_MARKERS); }
// Unlike the transfer loop, false here means an install that stays silent until the idle deadline
// returns an empty text rather than a Timeout.
constexpr ReplyLoop INSTALL_LOOP{Deadline::InstallIdle, false, &install_ended};
}  // namespace

// The command is sent first and only then are replies collected. A send failure is returned
// without any read.
Task<Result<TextBuffer>> AsyncHdcClient::install(std::span<const std::string> packages, bool replace, bool shared) {
    if (auto sent = co_await send_command(command_text::install(packages, replace, shared)); !sent)
        co_return fail(std::move(sent.error()));
    co_return co_await collect_replies(*this, INSTALL_LOOP);
}

Task<Result<TextBuffer>> AsyncHdcClient::uninstall(std::string_view package, bool keep_data, bool shared) {
    // uninstall is answered by a single reply, which is returned as it was read.
    co_return co_await one_reply(command_text::uninstall(package, keep_data, shared));
}

}  // namespace quillet
