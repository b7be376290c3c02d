// file send and file recv: one reading, two command words and path orders.

#include <quillet/async_hdc_client.hpp>

#include "io/packet_stream.hpp"
#include "protocol/commands.hpp"

namespace quillet {

Task<Result<TextBuffer>> AsyncHdcClient::file_send(std::string_view local_path, std::string_view remote_path,
                                                   TransferOptions options, TextBuffer output) {
    // check_transfer_paths gets the paths in command order, source first, so a bad path fails
    // before anything is written to the stream.
    if (auto paths = check_transfer_paths(local_path, remote_path); !paths) co_return fail(std::move(paths.error()));
    // The caller's buffer is handed to the reading, and request() fills it through the reading's
    // sink. TRANSFER_READING supplies the rules that end the transfer.
    CollectReplies reading(TRANSFER_READING, std::move(output));
    co_await request(file_send_command(local_path, remote_path, options), reading);
    // request() reports every failure, not being connected included, through the reading, so the
    // reading's result is the one outcome to return.
    co_return std::move(reading).result();
}

Task<Result<TextBuffer>> AsyncHdcClient::file_recv(std::string_view remote_path, std::string_view local_path,
                                                   TransferOptions options, TextBuffer output) {
    // This is the same check as file_send with the roles swapped: here the remote path is the
    // source.
    if (auto paths = check_transfer_paths(remote_path, local_path); !paths) co_return fail(std::move(paths.error()));
    CollectReplies reading(TRANSFER_READING, std::move(output));
    co_await request(file_recv_command(remote_path, local_path, options), reading);
    co_return std::move(reading).result();
}

}  // namespace quillet
