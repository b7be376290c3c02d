/*
 * Declares the builders that return the text of each server command: a shell command, hilog with
 * optional arguments, install and uninstall with their flag switches, file send and receive with
 * TransferOptions, and port forwards and their removal. Each takes views, or a span of packages,
 * and returns a new std::string.
 */
#pragma once
// The command text of every server command.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <quillet/transfer_options.hpp>

namespace quillet::command_text {

std::string shell(std::string_view command);
std::string hilog(std::optional<std::string_view> args);
std::string install(std::span<const std::string> packages, bool replace, bool shared);
std::string uninstall(std::string_view package, bool keep_data, bool shared);
std::string file_send(std::string_view local_path, std::string_view remote_path, const TransferOptions& options);
std::string file_recv(std::string_view remote_path, std::string_view local_path, const TransferOptions& options);
std::string fport(std::string_view local, std::string_view remote);
std::string rport(std::string_view remote, std::string_view local);
std::string fport_remove(std::string_view task);

}  // namespace quillet::command_text
