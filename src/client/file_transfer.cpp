// file send and file recv: one algorithm, two command words and path orders.

#include <quillet/client/reply_loop.hpp>
#include <quillet/protocol/command_text.hpp>
#include <quillet/protocol/reply_text.hpp>

namespace quillet {

namespace {

// A path is refused if it is empty or holds an embedded '\0' byte.
bool valid_path(std::string_view path) { return !path.empty() && path.find('\0') == std::string_view::npos; }
// A reply ends the transfer as soon as it contains any one of TRANSFER_END_MARKERS.
bool transfer_ended(std::string_view reply) { return contains_any(reply, TRANSFER_END_MARKERS); }
// The true flag is the loop's timeout_when_empty, as collect_replies reads it. A transfer that
// stays silent past the idle deadline before any reply arrives therefore fails with Timeout
// instead of returning an empty text.
constexpr ReplyLoop TRANSFER_LOOP{Deadline::TransferIdle, true, &transfer_ended};

// Both directions share this path: send the command text, then gather replies until an end marker,
// an empty packet or an idle timeout.
Task<Result<TextBuffer>> transfer(AsyncHdcClient& client, std::string command) {
    if (auto sent = co_await client.send_command(command); !sent) co_return fail(std::move(sent.error()));
    co_return co_await collect_replies(client, TRANSFER_LOOP);
}

HdcError invalid_path() { return HdcError::protocol("Invalid file path"); }

}  // namespace

Task<Result<TextBuffer>> AsyncHdcClient::file_send(std::string_view local_path, std::string_view remote_path,
                                                   TransferOptions options) {
    // Both paths are checked before anything is sent, so a bad path leaves the connection
    // untouched.
    if (!valid_path(local_path) || !valid_path(remote_path)) co_return fail(invalid_path());
    co_return co_await transfer(*this, command_text::file_send(local_path, remote_path, options));
}

Task<Result<TextBuffer>> AsyncHdcClient::file_recv(std::string_view remote_path, std::string_view local_path,
                                                   TransferOptions options) {
    if (!valid_path(remote_path) || !valid_path(local_path)) co_return fail(invalid_path());
    co_return co_await transfer(*this, command_text::file_recv(remote_path, local_path, options));
}

}  // namespace quillet
