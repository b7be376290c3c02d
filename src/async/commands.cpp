// Every server command: its text and its reading (protocol/commands) go through the request
// path in one of two shapes, one reply or replies collected.

#include <quillet/async_hdc_client.hpp>

#include "protocol/commands.hpp"

namespace quillet {

// Sends one command through request and turns its single reply into T with `rule`. The outcome,
// success or failure, is taken from reading.result() once request has finished. The command is an
// owned std::string, so it lives in the coroutine frame for as long as the request runs.
template <class T> Task<Result<T>> AsyncHdcClient::one_reply(std::string command, Result<T> (*rule)(TextBuffer)) {
    ReadOneReply<T> reading(rule);
    co_await request(command, reading);
    co_return std::move(reading).result();
}

// Like one_reply, but CollectReplies gathers the replies into `output` under `rules`, and the
// collected text comes back through reading.result(). The buffer moves into the reading, so the
// caller's storage, such as a StrOutput's, is what receives the text.
Task<Result<TextBuffer>> AsyncHdcClient::collect_replies(std::string command, CollectingRules rules,
                                                         TextBuffer output) {
    CollectReplies reading(rules, std::move(output));
    co_await request(command, reading);
    co_return std::move(reading).result();
}

Task<Result<std::vector<std::string>>> AsyncHdcClient::list_targets() {
    // The command constant is copied into a std::string because one_reply takes ownership of its
    // command.
    return one_reply(std::string(LIST_TARGETS_COMMAND), &list_targets_reply);
}

Task<Result<TextBuffer>> AsyncHdcClient::wait_for_device() {
    return one_reply(std::string(WAIT_COMMAND), &wait_for_device_reply);
}

// fport puts the local end first and rport puts the remote end first. Each ForwardNode is rendered
// with to_string, and reply_as_is returns the reply text unchanged.
Task<Result<TextBuffer>> AsyncHdcClient::fport(ForwardNode local, ForwardNode remote) {
    return one_reply(fport_command(local.to_string(), remote.to_string()), &reply_as_is);
}

Task<Result<TextBuffer>> AsyncHdcClient::rport(ForwardNode remote, ForwardNode local) {
    return one_reply(rport_command(remote.to_string(), local.to_string()), &reply_as_is);
}

Task<Result<TextBuffer>> AsyncHdcClient::fport_remove(std::string_view task_str) {
    // Over a temporary connection of its own, whose socket closes when it goes out of
    // scope, on every path.
    AsyncHdcClient temporary(*loop_, addr);
    // A failed connect or handshake of the temporary connection ends the call before any command
    // is sent. This client's own stream is never used here.
    if (auto opened = co_await temporary.open_channel(); !opened) co_return fail(std::move(opened.error()));
    co_return co_await temporary.one_reply(fport_remove_command(task_str), &fport_remove_reply);
}

// shell, hilog and install share collect_replies and differ only in their command text and reading
// rules.
Task<Result<TextBuffer>> AsyncHdcClient::shell(std::string_view command, TextBuffer output) {
    return collect_replies(shell_command(command), SHELL_READING, std::move(output));
}

Task<Result<TextBuffer>> AsyncHdcClient::hilog(std::optional<std::string_view> args, TextBuffer output) {
    return collect_replies(hilog_command(args), HILOG_READING, std::move(output));
}

Task<Result<TextBuffer>> AsyncHdcClient::install(std::span<const std::string> packages, bool replace, bool shared,
                                                 TextBuffer output) {
    return collect_replies(install_command(packages, replace, shared), INSTALL_READING, std::move(output));
}

// Uninstalling expects one reply and returns its text unchanged.
Task<Result<TextBuffer>> AsyncHdcClient::uninstall(std::string_view package, bool keep_data, bool shared) {
    return one_reply(uninstall_command(package, keep_data, shared), &reply_as_is);
}

Task<Result<TextBuffer>> AsyncHdcClient::file_send(std::string_view local_path, std::string_view remote_path,
                                                   TransferOptions options, TextBuffer output) {
    // The paths are checked before anything is sent. A refusal is returned as an already finished
    // task, because this function is a plain function and not a coroutine.
    if (auto paths = check_transfer_paths(local_path, remote_path); !paths)
        return Task<Result<TextBuffer>>::ready(fail(std::move(paths.error())));
    return collect_replies(file_send_command(local_path, remote_path, options), TRANSFER_READING, std::move(output));
}

Task<Result<TextBuffer>> AsyncHdcClient::file_recv(std::string_view remote_path, std::string_view local_path,
                                                   TransferOptions options, TextBuffer output) {
    // The same check, with the remote path first, in the order that file_recv_command takes them.
    if (auto paths = check_transfer_paths(remote_path, local_path); !paths)
        return Task<Result<TextBuffer>>::ready(fail(std::move(paths.error())));
    return collect_replies(file_recv_command(remote_path, local_path, options), TRANSFER_READING, std::move(output));
}

}  // namespace quillet
