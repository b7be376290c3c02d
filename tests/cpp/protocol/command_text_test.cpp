/*
 * Checks the command strings the command_text builders produce: install and uninstall with their
 * flags, file send and recv with the flags word from TransferOptions::to_flags, and the shell,
 * hilog and port-forward commands. Each expected string shows that pieces are joined by single
 * spaces and that arguments are never trimmed, quoted or escaped.
 */
#include "protocol/command_text.hpp"

#include <gtest/gtest.h>

namespace quillet::command_text {
namespace {

// Packages are joined by single spaces after the verb and flags. So no packages and one empty
// package both give "install ", and two empty packages leave two spaces.
TEST(CommandText, PackagesAndFlags) {
    const std::vector<std::string> one = {"app.hap"}, two = {"a b.hap", "c.hsp"}, none, empties = {"", ""};
    EXPECT_EQ(install(one, false, false), "install app.hap");
    EXPECT_EQ(install(one, true, false), "install -r app.hap");
    EXPECT_EQ(install(one, false, true), "install -s app.hap");
    EXPECT_EQ(install(one, true, true), "install -r -s app.hap");
    EXPECT_EQ(install(two, false, false), "install a b.hap c.hsp");
    EXPECT_EQ(install(none, false, false), "install ");
    EXPECT_EQ(install(none, true, false), "install -r ");
    EXPECT_EQ(install(empties, false, false), "install  ");
    // The double braces build the vector in place, and the empty middle name yields the double
    // space between the other two.
    EXPECT_EQ(install({{"a.hap", "", "b.hap"}}, true, false), "install -r a.hap  b.hap");
    EXPECT_EQ(install(none, true, true), "install -r -s ");
    EXPECT_EQ(install({{""}}, false, false), "install ");
    EXPECT_EQ(uninstall("com.example.app", false, false), "uninstall com.example.app");
    EXPECT_EQ(uninstall("com.example.app", true, false), "uninstall -k com.example.app");
    EXPECT_EQ(uninstall("com.example.app", false, true), "uninstall -s com.example.app");
    EXPECT_EQ(uninstall("com.example.app", true, true), "uninstall -k -s com.example.app");
    EXPECT_EQ(uninstall("", false, false), "uninstall ");
    EXPECT_EQ(uninstall("", true, false), "uninstall -k ");
}

// Flags always come before the paths, in one fixed order whatever fields are set.
TEST(CommandText, Transfers) {
    TransferOptions none, compress, all;
    compress.compress = true;
    all = {true, true, true, true};
    EXPECT_EQ(file_send("l", "r", none), "file send l r");
    EXPECT_EQ(file_send("l", "r", all), "file send -a -sync -z -m l r");
    EXPECT_EQ(file_recv("r", "l", compress), "file recv -z r l");
    EXPECT_EQ(file_recv("r", "l", none), "file recv r l");
    // Every combination of flags: the flags word as to_flags writes it, then the paths.
    for (int bits = 0; bits < 16; ++bits) {
        // Bits 1, 2, 4 and 8 select hold_timestamp, sync_mode, compress and mode_sync. For
        // example, bits 5 sets hold_timestamp and compress.
        TransferOptions o{.hold_timestamp = bool(bits & 1),
                          .sync_mode = bool(bits & 2),
                          .compress = bool(bits & 4),
                          .mode_sync = bool(bits & 8)};
        std::string flags = o.to_flags();
        // An empty flags word must not leave a double space between the verb and the paths.
        EXPECT_EQ(file_send("l", "/r", o), "file send " + (flags.empty() ? "" : flags + " ") + "l /r") << bits;
        EXPECT_EQ(file_recv("/r", "l", o), "file recv " + (flags.empty() ? "" : flags + " ") + "/r l") << bits;
    }
}

// The shell argument passes through byte for byte, keeping its leading blank, tab and quotes.
// hilog drops its space only when no argument is given at all, not when the argument is empty.
TEST(CommandText, ShellLogAndPorts) {
    EXPECT_EQ(shell(""), "shell ");
    EXPECT_EQ(shell("ls -l"), "shell ls -l");
    EXPECT_EQ(shell(" echo 'a  b'\t\"q\""), "shell  echo 'a  b'\t\"q\"");
    EXPECT_EQ(hilog(std::nullopt), "hilog");
    EXPECT_EQ(hilog(""), "hilog ");
    EXPECT_EQ(hilog("-t MyTag"), "hilog -t MyTag");
    EXPECT_EQ(fport("tcp:80", "tcp:8080"), "fport tcp:80 tcp:8080");
    EXPECT_EQ(rport("tcp:9090", "tcp:9091"), "rport tcp:9090 tcp:9091");
    EXPECT_EQ(fport_remove(""), "fport rm ");
}

}  // namespace
}  // namespace quillet::command_text
