// list targets and wait: one command, one reply, read without a deadline.

#include <quillet/client/async_hdc_client.hpp>
#include <quillet/protocol/reply_text.hpp>

namespace quillet {

Task<Result<std::vector<std::string>>> AsyncHdcClient::list_targets() {
    auto reply = co_await one_reply("list targets");
    if (!reply) co_return fail(std::move(reply.error()));
    co_return device_lines(reply->view());
}

Task<Result<TextBuffer>> AsyncHdcClient::wait_for_device() {
    auto reply = co_await one_reply("wait");
    if (!reply) co_return fail(std::move(reply.error()));
    co_return TextBuffer(waited_device(reply->view()));
}

}  // namespace quillet
