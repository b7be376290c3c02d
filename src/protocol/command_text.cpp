/*
 * Builds the command lines sent to the server as text, one function per command. Options become
 * flags through two_flags and with_flags, which add a blank after the flags only when there are
 * some, so the word's own trailing blank separates it from what follows.
 */
#include "protocol/command_text.hpp"

namespace quillet::command_text {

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

// Joins the set flags with one blank: both set gives "-r -s", only the second gives "-s", and none
// gives an empty string.
std::string two_flags(bool first, const char* first_text, bool second, const char* second_text) {
    std::string flags;
    if (first) flags = first_text;
    if (second) {
        if (!flags.empty()) flags += ' ';
        flags += second_text;
    }
    return flags;
}

// Transfer options follow the same flag rule, then both paths follow with one blank between them;
// no quoting is done, so a path that contains blanks goes into the text as it is.
std::string transfer(std::string_view word, std::string_view first, std::string_view second,
                     const TransferOptions& options) {
    std::string text = with_flags(word, options.to_flags());
    text += first;
    text += ' ';
    text += second;
    return text;
}

}  // namespace

std::string shell(std::string_view command) { return "shell " + std::string(command); }

std::string hilog(std::optional<std::string_view> args) {
    if (!args) return "hilog";
    return "hilog " + std::string(*args);
}

std::string install(std::span<const std::string> packages, bool replace, bool shared) {
    // With packages {a, b} and replace set this gives "install -r a b"; with no flags, "install a
    // b".
    std::string text = with_flags("install ", two_flags(replace, "-r", shared, "-s"));
    for (std::size_t i = 0; i < packages.size(); ++i) {
        if (i) text += ' ';
        text += packages[i];
    }
    return text;
}

std::string uninstall(std::string_view package, bool keep_data, bool shared) {
    return with_flags("uninstall ", two_flags(keep_data, "-k", shared, "-s")) + std::string(package);
}

std::string file_send(std::string_view local_path, std::string_view remote_path, const TransferOptions& options) {
    return transfer("file send ", local_path, remote_path, options);
}

std::string file_recv(std::string_view remote_path, std::string_view local_path, const TransferOptions& options) {
    return transfer("file recv ", remote_path, local_path, options);
}

std::string fport(std::string_view local, std::string_view remote) {
    return "fport " + std::string(local) + " " + std::string(remote);
}

std::string rport(std::string_view remote, std::string_view local) {
    return "rport " + std::string(remote) + " " + std::string(local);
}

std::string fport_remove(std::string_view task) { return "fport rm " + std::string(task); }

}  // namespace quillet::command_text
