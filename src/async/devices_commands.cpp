// list targets and wait.

#include <quillet/async_hdc_client.hpp>

#include "io/packet_stream.hpp"
#include "protocol/commands.hpp"

namespace quillet {

// The same steps as one_reply, written inline. list_targets_reply turns the single reply into the
// target texts, and any failure comes out of reading.result().
Task<Result<std::vector<std::string>>> AsyncHdcClient::list_targets() {
    ReadOneReply<std::vector<std::string>> reading(&list_targets_reply);
    co_await request(LIST_TARGETS_COMMAND, reading);
    co_return std::move(reading).result();
}

// Waits for a device with one reply, read by wait_for_device_reply.
Task<Result<TextBuffer>> AsyncHdcClient::wait_for_device() {
    ReadOneReply<TextBuffer> reading(&wait_for_device_reply);
    co_await request(WAIT_COMMAND, reading);
    co_return std::move(reading).result();
}

}  // namespace quillet
