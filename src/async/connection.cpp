// The client's life: making and remaking the connection (TCP connect, then the handshake
// the server opens) and ending it.

#include <quillet/async_hdc_client.hpp>

#include "io/packet_stream.hpp"
#include "io/tcp_connect.hpp"
#include "protocol/handshake.hpp"

namespace quillet {

// The constructor only stores the loop and the address; no socket exists until open_channel or
// connect_device runs.
AsyncHdcClient::AsyncHdcClient(EventLoop& loop, std::string_view address) : loop_(&loop), addr(address) {}
AsyncHdcClient::AsyncHdcClient(AsyncHdcClient&&) noexcept = default;
AsyncHdcClient& AsyncHdcClient::operator=(AsyncHdcClient&&) noexcept = default;
AsyncHdcClient::~AsyncHdcClient() = default;

// The client is handed out only after the TCP connect and the handshake succeed. On failure the
// local client is destroyed, together with any stream it had opened.
Task<Result<AsyncHdcClient>> AsyncHdcClient::connect(EventLoop& loop, std::string_view addr) {
    AsyncHdcClient client(loop, addr);
    if (auto opened = co_await client.open_channel(); !opened) co_return fail(std::move(opened.error()));
    co_return std::move(client);
}

Task<Status> AsyncHdcClient::open_channel() {
    auto connected_stream = co_await tcp_connect(*loop_, addr);
    if (!connected_stream) co_return fail(std::move(connected_stream.error()));
    stream = std::move(*connected_stream);
    co_return co_await handshake(std::nullopt);
}

// Reads the server's opening frame and builds the answer from it and `key`. The key is empty for
// open_channel and is the device id for connect_device. The answer is written back, and a missing
// stream fails as NotConnected.
Task<Status> AsyncHdcClient::handshake(std::optional<std::string_view> key) {
    if (!stream) co_return fail(HdcError::NotConnected{});
    TextBuffer record;
    if (auto read = co_await read_packet_frame(*stream, record); !read) co_return fail(std::move(read.error()));
    auto answer = handshake_answer(record.view(), key);
    if (!answer) co_return fail(std::move(answer.error()));
    if (auto written = co_await write_packet(*stream, *answer); !written) co_return written;
    connected = true;  // once the answer is out; the server's reaction is not awaited
    co_return Status{};
}

Task<Status> AsyncHdcClient::connect_device(std::string_view device_id) {
    // The old stream is dropped and the client marked unconnected before reconnecting, so a failed
    // reconnect leaves no connection rather than the old one.
    stream.reset();
    connected = false;
    auto connected_stream = co_await tcp_connect(*loop_, addr);
    if (!connected_stream) co_return fail(std::move(connected_stream.error()));
    stream = std::move(*connected_stream);
    co_return co_await handshake(device_id);
}

}  // namespace quillet
