#pragma once
// Every server command: its text and the rule its replies are read by, side by side, in
// the order of AsyncHdcClient's members. No I/O here; the client sends each text and runs
// each reading (src/async/commands.cpp).
//
// A one-reply command reads its reply without a deadline and turns it into the result
// by its rule (ReadOneReply); a collecting one reads its replies by its CollectingRules
// (CollectReplies).

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <quillet/hdc_error.hpp>
#include <quillet/text_buffer.hpp>
#include <quillet/transfer_options.hpp>

#include "protocol/reading/collect_replies.hpp"
#include "protocol/reading/one_reply.hpp"

namespace quillet {

// list targets: the trimmed non-empty lines of the reply.
inline constexpr std::string_view LIST_TARGETS_COMMAND = "list targets";
Result<std::vector<std::string>> list_targets_reply(TextBuffer reply);

// wait: the trimmed piece of the reply after its first "is ", up to the next one.
inline constexpr std::string_view WAIT_COMMAND = "wait";
Result<TextBuffer> wait_for_device_reply(TextBuffer reply);

// fport and rport: the end points in their text form; the reply as it is (reply_as_is).
std::string fport_command(std::string_view local, std::string_view remote);
std::string rport_command(std::string_view remote, std::string_view local);

// fport rm: the task text as it is. Only this command judges its reply: one that begins
// with FAIL_PREFIX is refused with HdcError::Protocol carrying the whole reply.
std::string fport_remove_command(std::string_view task);
inline constexpr std::string_view FAIL_PREFIX = "[Fail]";
Result<TextBuffer> fport_remove_reply(TextBuffer reply);

// shell: replies until an empty one or the idle deadline, which returns what came, even
// nothing; a short probe read after a reply ending in a line feed or NUL.
std::string shell_command(std::string_view command);
inline constexpr CollectingRules SHELL_READING{
    .idle = TimeoutName::ShellIdle,
    .at_deadline = CollectingRules::AtDeadline::ReturnCollected,
    .probe_after_line_end = true,
};

// hilog: "hilog" alone without arguments. Replies until an empty one or the idle
// deadline, which fails with HdcError::Timeout when nothing came.
std::string hilog_command(std::optional<std::string_view> args);
inline constexpr CollectingRules HILOG_READING{
    .idle = TimeoutName::HilogIdle,
    .at_deadline = CollectingRules::AtDeadline::TimeoutWhenNothingCollected,
};

// install: "-r" (replace) before "-s" (shared), then the paths joined by blanks. Replies
// until one reports success or failure, an empty one, or the idle deadline, which returns
// what came, even nothing.
std::string install_command(std::span<const std::string> packages, bool replace, bool shared);
inline constexpr std::array<std::string_view, 4> INSTALL_END_MARKERS = {"Success", "success", "Fail", "fail"};
inline constexpr CollectingRules INSTALL_READING{
    .idle = TimeoutName::InstallIdle,
    .at_deadline = CollectingRules::AtDeadline::ReturnCollected,
    .end_markers = INSTALL_END_MARKERS,
};

// uninstall: "-k" (keep_data) before "-s" (shared), then the package; the reply as it is.
std::string uninstall_command(std::string_view package, bool keep_data, bool shared);

// file send and file recv: two paths checked before anything else; the flags of
// TransferOptions::to_flags, then the paths in the command's order. Replies until one
// holds an end marker, an empty one, or the idle deadline, which returns what came or
// fails with HdcError::Timeout when nothing did.
//
// Refuses an empty path or one holding a NUL, the first path tested first, with
// HdcError::Protocol "Invalid file path".
Status check_transfer_paths(std::string_view first, std::string_view second);
std::string file_send_command(std::string_view local_path, std::string_view remote_path,
                              const TransferOptions& options);
std::string file_recv_command(std::string_view remote_path, std::string_view local_path,
                              const TransferOptions& options);
inline constexpr std::array<std::string_view, 4> TRANSFER_END_MARKERS = {"FileTransfer finish", "Transfer finish",
                                                                         "[Fail]", "fail"};
inline constexpr CollectingRules TRANSFER_READING{
    .idle = TimeoutName::TransferIdle,
    .at_deadline = CollectingRules::AtDeadline::TimeoutWhenNothingCollected,
    .end_markers = TRANSFER_END_MARKERS,
};

}  // namespace quillet
