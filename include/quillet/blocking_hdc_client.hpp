#pragma once
// Every operation of AsyncHdcClient as a plain blocking call. The client owns its event
// loop; each call drives the same-named asynchronous operation to completion on the
// calling thread and returns its value or HdcError unchanged.
//
// Destruction: resolver workers are woken and joined (a running resolution is waited
// for), then the connection is closed, then the event loop is released. Destroying a
// client, or moving another over it, on a thread that is driving an event loop (from a
// TextStorage inside a call) is an internal fault that ends the process with its message:
// a destructor cannot unwind. A moved-from client holds nothing and may go anywhere.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <quillet/async_hdc_client.hpp>
#include <quillet/event_loop.hpp>
#include <quillet/forward_node.hpp>
#include <quillet/hdc_error.hpp>
#include <quillet/text_buffer.hpp>
#include <quillet/transfer_options.hpp>

namespace quillet {

class BlockingHdcClient {
public:
    // Creates the event loop, connects to `addr` ("host:port") and completes the handshake.
    [[nodiscard]] static Result<BlockingHdcClient> connect(std::string_view addr);

    BlockingHdcClient(BlockingHdcClient&&) noexcept = default;
    BlockingHdcClient& operator=(BlockingHdcClient&&) noexcept;
    BlockingHdcClient(const BlockingHdcClient&) = delete;
    BlockingHdcClient& operator=(const BlockingHdcClient&) = delete;
    ~BlockingHdcClient();

    // Each call below throws InternalFault, before anything is sent, when the calling
    // thread is driving an event loop at that moment. The collecting ones collect into
    // `output` (see AsyncHdcClient).
    [[nodiscard]] Result<std::vector<std::string>> list_targets();
    [[nodiscard]] Status connect_device(std::string_view device_id);
    [[nodiscard]] Result<TextBuffer> shell(std::string_view command, TextBuffer output = {});
    [[nodiscard]] Result<TextBuffer> fport(ForwardNode local, ForwardNode remote);
    [[nodiscard]] Result<TextBuffer> rport(ForwardNode remote, ForwardNode local);
    [[nodiscard]] Result<TextBuffer> fport_remove(std::string_view task_str);
    [[nodiscard]] Result<TextBuffer> install(std::span<const std::string> packages, bool replace, bool shared,
                                             TextBuffer output = {});
    [[nodiscard]] Result<TextBuffer> uninstall(std::string_view package, bool keep_data, bool shared);
    [[nodiscard]] Result<TextBuffer> file_send(std::string_view local_path, std::string_view remote_path,
                                               TransferOptions options, TextBuffer output = {});
    [[nodiscard]] Result<TextBuffer> file_recv(std::string_view remote_path, std::string_view local_path,
                                               TransferOptions options, TextBuffer output = {});
    [[nodiscard]] Result<TextBuffer> hilog(std::optional<std::string_view> args, TextBuffer output = {});
    [[nodiscard]] Result<TextBuffer> wait_for_device();

private:
    BlockingHdcClient(std::unique_ptr<EventLoop> runtime, AsyncHdcClient inner);

    std::unique_ptr<EventLoop> runtime_;  // heap-held: the client stays movable and inner_ keeps its address
    AsyncHdcClient inner_;
};

}  // namespace quillet
