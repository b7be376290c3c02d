// fport and rport on the client's own connection; fport rm over a temporary connection of
// its own.

#include <quillet/client/async_hdc_client.hpp>
#include <quillet/protocol/command_text.hpp>
#include <quillet/protocol/reply_text.hpp>

namespace quillet {

Task<Result<TextBuffer>> AsyncHdcClient::fport(ForwardNode local, ForwardNode remote) {
    co_return co_await one_reply(command_text::fport(local.to_string(), remote.to_string()));
}

Task<Result<TextBuffer>> AsyncHdcClient::rport(ForwardNode remote, ForwardNode local) {
    co_return co_await one_reply(command_text::rport(remote.to_string(), local.to_string()));
}

Task<Result<TextBuffer>> AsyncHdcClient::fport_remove(std::string_view task_str) {
    // The temporary client closes its socket when it goes out of scope, on every path.
    AsyncHdcClient temporary(*runtime_, addr);
    if (auto opened = co_await temporary.open_channel(); !opened) co_return fail(std::move(opened.error()));
    auto reply = co_await temporary.one_reply(command_text::fport_remove(task_str));
    if (reply && reply->view().starts_with(FAIL_PREFIX)) co_return fail(HdcError::protocol(reply->str()));
    co_return std::move(reply);
}

}  // namespace quillet
