// Every command's text and the rules of its replies: the one-reply rules played as the
// driver plays them, the path check of the transfers, the end markers. (The collecting
// rules are tables of the collecting algorithm: reading/collect_replies_test.cpp.)

#include "protocol/commands.hpp"

#include <gtest/gtest.h>

#include "protocol/reply_text.hpp"

#include "protocol/reading/script.hpp"

namespace quillet {
namespace {

using namespace test;
using Lines = std::vector<std::string>;

// Same expectations as for the command_text builders, reached here through the *_command
// functions: single-space joins, and nothing is trimmed or quoted.
TEST(CommandText, PackagesAndFlags) {
    const std::vector<std::string> one = {"app.hap"}, two = {"a b.hap", "c.hsp"}, none, empties = {"", ""};
    EXPECT_EQ(install_command(one, false, false), "install app.hap");
    EXPECT_EQ(install_command(one, true, false), "install -r app.hap");
    EXPECT_EQ(install_command(one, false, true), "install -s app.hap");
    EXPECT_EQ(install_command(one, true, true), "install -r -s app.hap");
    EXPECT_EQ(install_command(two, false, false), "install a b.hap c.hsp");
    EXPECT_EQ(install_command(none, false, false), "install ");
    EXPECT_EQ(install_command(none, true, false), "install -r ");
    // Two empty package names leave two spaces after the verb.
    EXPECT_EQ(install_command(empties, false, false), "install  ");
    EXPECT_EQ(install_command({{"a.hap", "", "b.hap"}}, true, false), "install -r a.hap  b.hap");
    EXPECT_EQ(install_command(none, true, true), "install -r -s ");
    EXPECT_EQ(install_command({{""}}, false, false), "install ");
    EXPECT_EQ(uninstall_command("com.example.app", false, false), "uninstall com.example.app");
    EXPECT_EQ(uninstall_command("com.example.app", true, false), "uninstall -k com.example.app");
    EXPECT_EQ(uninstall_command("com.example.app", false, true), "uninstall -s com.example.app");
    EXPECT_EQ(uninstall_command("com.example.app", true, true), "uninstall -k -s com.example.app");
    EXPECT_EQ(uninstall_command("", false, false), "uninstall ");
    EXPECT_EQ(uninstall_command("", true, false), "uninstall -k ");
}

// Flags precede the paths in one fixed order. The loop below covers all 16 combinations of the
// four TransferOptions fields.
TEST(CommandText, Transfers) {
    TransferOptions none, compress, all;
    compress.compress = true;
    all = {true, true, true, true};
    EXPECT_EQ(file_send_command("l", "r", none), "file send l r");
    EXPECT_EQ(file_send_command("l", "r", all), "file send -a -sync -z -m l r");
    EXPECT_EQ(file_recv_command("r", "l", compress), "file recv -z r l");
    EXPECT_EQ(file_recv_command("r", "l", none), "file recv r l");
    // Every combination of flags: the flags word as to_flags writes it, then the paths.
    for (int bits = 0; bits < 16; ++bits) {
        TransferOptions o{.hold_timestamp = bool(bits & 1),
                          .sync_mode = bool(bits & 2),
                          .compress = bool(bits & 4),
                          .mode_sync = bool(bits & 8)};
        std::string flags = o.to_flags();
        // The empty word from to_flags adds no space, so no flags give "file send l /r".
        EXPECT_EQ(file_send_command("l", "/r", o), "file send " + (flags.empty() ? "" : flags + " ") + "l /r") << bits;
        EXPECT_EQ(file_recv_command("/r", "l", o), "file recv " + (flags.empty() ? "" : flags + " ") + "/r l") << bits;
    }
}

TEST(CommandText, ShellLogAndPorts) {
    EXPECT_EQ(shell_command(""), "shell ");
    EXPECT_EQ(shell_command("ls -l"), "shell ls -l");
    // The shell text is passed on unchanged, so its leading blank gives two spaces after the verb.
    EXPECT_EQ(shell_command(" echo 'a  b'\t\"q\""), "shell  echo 'a  b'\t\"q\"");
    // nullopt gives a bare "hilog", while an empty string still gets the separating space.
    EXPECT_EQ(hilog_command(std::nullopt), "hilog");
    EXPECT_EQ(hilog_command(""), "hilog ");
    EXPECT_EQ(hilog_command("-t MyTag"), "hilog -t MyTag");
    EXPECT_EQ(fport_command("tcp:80", "tcp:8080"), "fport tcp:80 tcp:8080");
    EXPECT_EQ(rport_command("tcp:9090", "tcp:9091"), "rport tcp:9090 tcp:9091");
    EXPECT_EQ(fport_remove_command(""), "fport rm ");
}

// The reply is split at \n, each line is trimmed of blanks at both ends, and emptied lines are
// dropped. A lone \r is not a line break, and duplicates and text like [Empty] are kept.
TEST(ListTargetsReply, TheTrimmedNonEmptyLines) {
    const std::pair<std::string, Lines> cases[] = {
        {"", {}},
        {"\n\r\n \t\v\f\n", {}},
        {"dev1\r\ndev2\r\n", {"dev1", "dev2"}},
        {" \tdev1 \t\n\n \ndev1\nlast", {"dev1", "dev1", "last"}},
        {"two words\n", {"two words"}},
        {"dev1\rdev2\n", {"dev1\rdev2"}},
        {"[Empty]", {"[Empty]"}},
    };
    for (const auto& [text, lines] : cases) {
        // play runs the reading through a script of one reply carrying the text, then done(), as
        // the driver would.
        ReadOneReply<std::vector<std::string>> reading(&list_targets_reply);
        play(reading, read_reply(std::nullopt), {{reply(text), done()}}, text.c_str());
        auto result = std::move(reading).result();
        // ASSERT ends the case before a failed result is dereferenced.
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, lines) << testing::PrintToString(text);
    }
    ReadOneReply<std::vector<std::string>> failing(&list_targets_reply);
    failing.start();
    // An error arriving after start, with no reply at all, must become the reading's result
    // unchanged.
    failing.on_error(HdcError::io("early eof"));
    EXPECT_EQ(std::move(failing).result().error().to_string(), "I/O error: early eof");
}

// The result is the trimmed text after the first "is", up to the next "is", or the whole trimmed
// text when there is none. The "is" inside "This" counts too, which is why "This is X" gives an
// empty piece.
TEST(WaitForDeviceReply, ThePieceAroundTheSeparator) {
    const std::pair<std::string, std::string> cases[] = {
        {"QZX0917 \r\n", "QZX0917"},
        {"device is  QZX0917 \n", "QZX0917"},
        {"a is b is c", "b"},
        {"This is X", ""},
        {"", ""},
    };
    for (const auto& [text, piece] : cases) {
        ReadOneReply<TextBuffer> reading(&wait_for_device_reply);
        play(reading, read_reply(std::nullopt), {{reply(text), done()}}, text.c_str());
        // outcome gives the text, or "error: " followed by the error's text, as the fport cases
        // show.
        EXPECT_EQ(outcome(std::move(reading).result()), piece) << testing::PrintToString(text);
    }
}

// Only a reply whose very first bytes are "[Fail]", matched case-sensitively, becomes a protocol
// error carrying the whole reply. A leading blank, lower case or a cut-off prefix passes through
// as plain text.
TEST(FportRemoveReply, AReplyBeginningWithFailIsRefused) {
    const std::pair<std::string, std::string> cases[] = {
        {"Remove forward ruler success, ruler:tcp:80 tcp:8080", "Remove forward ruler success, ruler:tcp:80 tcp:8080"},
        {"[Fail]", "error: Protocol error: [Fail]"},
        {"[Fail]Remove forward ruler failed", "error: Protocol error: [Fail]Remove forward ruler failed"},
        {"[fail]x", "[fail]x"},
        {" [Fail]", " [Fail]"},
        {"[Fai", "[Fai"},
        {"", ""},
    };
    for (const auto& [text, result] : cases) {
        ReadOneReply<TextBuffer> reading(&fport_remove_reply);
        play(reading, read_reply(std::nullopt), {{reply(text), done()}}, text.c_str());
        EXPECT_EQ(outcome(std::move(reading).result()), result);
    }
}

// Both paths must be non-empty and free of NUL bytes at the start, middle or end. Blanks, quotes,
// and relative or absolute paths are left alone.
TEST(TransferPaths, AnEmptyPathOrOneHoldingANulIsRefused) {
    const std::pair<std::string, std::string> refused[] = {
        {"", "r"},
        {"l", ""},
        {"", ""},
        {std::string("\0l", 2), "r"},
        {"l", std::string("a\0b", 3)},
        {std::string("l\0", 2), "r"},
        {"l", std::string(1, '\0')},
    };
    // Each refusal gives the same protocol error, whichever of the two paths is at fault.
    for (const auto& [first, second] : refused) {
        auto checked = check_transfer_paths(first, second);
        ASSERT_FALSE(checked) << testing::PrintToString(first) << " " << testing::PrintToString(second);
        EXPECT_EQ(checked.error().to_string(), "Protocol error: Invalid file path");
    }
    for (const auto& [first, second] : {std::pair{"a", "b"}, {"dir with blank/x", "'q'"}, {"../rel", "/abs"}})
        EXPECT_TRUE(check_transfer_paths(first, second)) << first;
}

// contains_any looks for any marker as a case-sensitive substring anywhere in the text, so an
// upper-case reply matches no install marker.
TEST(EndMarkers, CaseSensitiveSubstrings) {
    EXPECT_TRUE(contains_any("Install success!", INSTALL_END_MARKERS));
    EXPECT_TRUE(contains_any("Failed", INSTALL_END_MARKERS));
    EXPECT_FALSE(contains_any("SUCCESS FAIL", INSTALL_END_MARKERS));
    // A marker may follow other text on the same line, such as a progress figure.
    EXPECT_TRUE(contains_any("10%FileTransfer finish", TRANSFER_END_MARKERS));
    EXPECT_TRUE(contains_any("Transfer failed", TRANSFER_END_MARKERS));
    // "Failed" alone ends an install but not a transfer, and a marker that is cut short does not
    // match.
    EXPECT_FALSE(contains_any("Failed", TRANSFER_END_MARKERS));
    EXPECT_FALSE(contains_any("FAIL", TRANSFER_END_MARKERS));
    EXPECT_FALSE(contains_any("Transfer fin", TRANSFER_END_MARKERS));
}

}  // namespace
}  // namespace quillet
