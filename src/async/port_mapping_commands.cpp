// fport and rport on the client's own connection; fport rm over a temporary connection
// of its own.

#include <quillet/async_hdc_client.hpp>

#include "io/packet_stream.hpp"
#include "protocol/commands.hpp"

namespace quillet {

Task<Result<TextBuffer>> AsyncHdcClient::fport(ForwardNode local, ForwardNode remote) {
    ReadOneReply<TextBuffer> reading(&reply_as_is);
    co_await request(fport_command(local.to_string(), remote.to_string()), reading);
    co_return std::move(reading).result();
}

Task<Result<TextBuffer>> AsyncHdcClient::rport(ForwardNode remote, ForwardNode local) {
    ReadOneReply<TextBuffer> reading(&reply_as_is);
    co_await request(rport_command(remote.to_string(), local.to_string()), reading);
    co_return std::move(reading).result();
}

Task<Result<TextBuffer>> AsyncHdcClient::fport_remove(std::string_view task_str) {
    // The temporary client closes its socket when it goes out of scope, on every path.
    AsyncHdcClient temporary(*runtime_, addr);
    if (auto opened = co_await temporary.open_channel(); !opened) co_return fail(std::move(opened.error()));
    ReadOneReply<TextBuffer> reading(&fport_remove_reply);
    co_await temporary.request(fport_remove_command(task_str), reading);
    co_return std::move(reading).result();
}

}  // namespace quillet
