/*
 * Builds the text of each server command and turns some replies into results, without any I/O.
 * two_flags joins the flag words that are set, and with_flags puts them after a command word that
 * already ends in its blank, so "install " becomes "install -r -s " with both flags set and stays
 * "install " with none. check_transfer_paths is separate from file_send_command and
 * file_recv_command, so a caller must run it before building a transfer text.
 */
#include "protocol/commands.hpp"

#include "protocol/reply_text.hpp"

namespace quillet {

namespace {

// "{word}{flags} " when any flag is set, else just "{word}"; the word ends in its blank.
std::string with_flags(std::string_view word, std::string_view flags) {
    std::string text(word);
    if (!flags.empty()) {
        text += flags;
        text += ' ';
    }
    return text;
}

// Joins the texts of the set flags with one blank, first before second: with "-k" and "-s", both
// set gives "-k -s", only the second gives "-s", and neither gives an empty string.
std::string two_flags(bool first, const char* first_text, bool second, const char* second_text) {
    std::string flags;
    if (first) flags = first_text;
    if (second) {
        if (!flags.empty()) flags += ' ';
        flags += second_text;
    }
    return flags;
}

// The word ends in its blank, so any flags land between it and the paths: with flags F, "file send
// " gives "file send F first second", and with no flags it gives "file send first second".
std::string transfer(std::string_view word, std::string_view first, std::string_view second,
                     const TransferOptions& options) {
    std::string text = with_flags(word, options.to_flags());
    text += first;
    text += ' ';
    text += second;
    return text;
}

// Only an empty path or one holding a NUL fails; any other bytes pass, blanks included.
bool valid_path(std::string_view path) { return !path.empty() && path.find('\0') == std::string_view::npos; }

}  // namespace

// The reply is reduced to its device lines by device_lines; this function adds no check of its
// own.
Result<std::vector<std::string>> list_targets_reply(TextBuffer reply) { return device_lines(reply.view()); }

Result<TextBuffer> wait_for_device_reply(TextBuffer reply) { return TextBuffer(waited_device(reply.view())); }

std::string fport_command(std::string_view local, std::string_view remote) {
    return "fport " + std::string(local) + " " + std::string(remote);
}

std::string rport_command(std::string_view remote, std::string_view local) {
    return "rport " + std::string(remote) + " " + std::string(local);
}

std::string fport_remove_command(std::string_view task) { return "fport rm " + std::string(task); }

Result<TextBuffer> fport_remove_reply(TextBuffer reply) {
    // Only a reply that starts with FAIL_PREFIX fails, and its whole text becomes the error
    // message; any other reply is returned unchanged.
    if (reply.view().starts_with(FAIL_PREFIX)) return fail(HdcError::protocol(reply.str()));
    return reply;
}

std::string shell_command(std::string_view command) { return "shell " + std::string(command); }

std::string hilog_command(std::optional<std::string_view> args) {
    // Without arguments the text is the bare word with no trailing blank; an empty argument that
    // is present gives "hilog ".
    if (!args) return "hilog";
    return "hilog " + std::string(*args);
}

std::string install_command(std::span<const std::string> packages, bool replace, bool shared) {
    std::string text = with_flags("install ", two_flags(replace, "-r", shared, "-s"));
    for (std::size_t i = 0; i < packages.size(); ++i) {
        // Packages are joined by single blanks; an empty span leaves only the word and its flags,
        // such as "install -r ".
        if (i) text += ' ';
        text += packages[i];
    }
    return text;
}

std::string uninstall_command(std::string_view package, bool keep_data, bool shared) {
    return with_flags("uninstall ", two_flags(keep_data, "-k", shared, "-s")) + std::string(package);
}

Status check_transfer_paths(std::string_view first, std::string_view second) {
    // Both paths give the same error text, so the error does not say which one failed.
    if (!valid_path(first) || !valid_path(second)) return fail(HdcError::protocol("Invalid file path"));
    return {};
}

std::string file_send_command(std::string_view local_path, std::string_view remote_path,
                              const TransferOptions& options) {
    return transfer("file send ", local_path, remote_path, options);
}

std::string file_recv_command(std::string_view remote_path, std::string_view local_path,
                              const TransferOptions& options) {
    return transfer("file recv ", remote_path, local_path, options);
}

}  // namespace quillet
