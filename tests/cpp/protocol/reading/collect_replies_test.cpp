// The collecting algorithm with each command's rules: shell, hilog, install and the file
// transfers, every rule as a table of reads and the actions they lead to.

#include "protocol/reading/collect_replies.hpp"

#include <gtest/gtest.h>

#include "protocol/commands.hpp"

#include "protocol/counting_storage.hpp"
#include "protocol/reading/script.hpp"

namespace quillet {
namespace {

using namespace test;

// Expected wherever the reading puts replacement bytes in place of probe text that is not valid
// UTF-8: the one-byte \xFF probe and the \xC3 of "zz\xC3(" each become one copy.
const std::string REPLACEMENT = "\xEF\xBF\xBD";
// The last turn of every case must be answered with this action, so a reading that asks for
// another read after its final event fails the case.
const Action DONE = done();

// One scenario: name labels failure messages, turns pair each event with the action expected back,
// and result is the outcome text, where an error reads as "error: " followed by its text.
struct Case {
    const char* name;
    std::vector<Turn> turns;
    std::string result;
};

// Each case gets a fresh CollectReplies, so no text carries over, and play first checks that start
// asks for a reply under the rules' idle timeout.
void run_cases(const CollectingRules& rules, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        CollectReplies reading(rules);
        play(reading, read_reply(rules.idle), c.turns, c.name);
        // This runs even after a failed assertion inside play, because an ASSERT in a helper
        // returns only from that helper.
        EXPECT_EQ(outcome(std::move(reading).result()), c.result) << c.name;
    }
}

// Shell rules as the cases trace them: a reply ending in a line feed or a NUL is followed by a raw
// probe, while a lone CR is not; a probe's failure, end of stream or silence ends with the text so
// far, while a main read's failure replaces all text with its error.
TEST(ShellReading, RepliesProbesAndDeadlines) {
    // MAIN is the ordinary reply read under the shell idle deadline; PROBE is the raw read under
    // the shorter probe deadline that follows a line end.
    const Action MAIN = read_reply(TimeoutName::ShellIdle);
    const Action PROBE = read_raw(TimeoutName::ShellProbe);
    // An explicit length of 5 keeps the trailing NUL in the string; the pointer constructor would
    // stop before it.
    const std::string nul_end("line\0", 5);
    run_cases(
        SHELL_READING,
        {
            {"replies joined until an empty one", {{reply("a"), MAIN}, {reply("b"), MAIN}, {reply(""), DONE}}, "ab"},
            {"an empty first reply", {{reply(""), DONE}}, ""},
            {"NUL inside a reply stays",
             {{reply(std::string("a\0b", 3)), MAIN}, {reply(""), DONE}},
             std::string("a\0b", 3)},
            {"one-byte probe: a line feed",
             {{reply("line\n"), PROBE}, {raw("\n"), MAIN}, {reply(""), DONE}},
             "line\n\n"},
            {"one-byte probe: an invalid byte",
             {{reply("line\n"), PROBE}, {raw("\xFF"), MAIN}, {reply(""), DONE}},
             "line\n" + REPLACEMENT},
            {"NUL at the end probes too",
             {{reply(nul_end), PROBE}, {raw("x"), MAIN}, {reply(""), DONE}},
             nul_end + "x"},
            {"two-byte probe adds nothing", {{reply("line\n"), PROBE}, {raw("ab"), MAIN}, {reply(""), DONE}}, "line\n"},
            {"longer probe loses two text bytes",
             {{reply("line\n"), PROBE}, {raw("zzrest"), MAIN}, {reply(""), DONE}},
             "line\nrest"},
            {"longer probe loses two invalid bytes",
             {{reply("line\n"), PROBE},
              {raw("\xFF\xFE"
                   "ok"),
               MAIN},
              {reply(""), DONE}},
             "line\nok"},
            {"longer probe loses a non-code",
             {{reply("line\n"), PROBE}, {raw(std::string("\x03\x00ok", 4)), MAIN}, {reply(""), DONE}},
             "line\nok"},
            {"ill-formed probe text replaced",
             {{reply("line\n"), PROBE}, {raw("zz\xC3("), MAIN}, {reply(""), DONE}},
             "line\n" + REPLACEMENT + "("},
            {"CR LF probes", {{reply("a\r\n"), PROBE}, {raw("zzb"), MAIN}, {reply(""), DONE}}, "a\r\nb"},
            {"CR alone does not probe", {{reply("a\r"), MAIN}, {reply("zzb"), MAIN}, {reply(""), DONE}}, "a\rzzb"},
            {"a probe is followed by a main read",
             {{reply("a\n"), PROBE}, {raw("zzb\n"), MAIN}, {reply("cd"), MAIN}, {reply(""), DONE}},
             "a\nb\ncd"},
            {"a failed probe ends quietly", {{reply("a\n"), PROBE}, {ZERO_LENGTH, DONE}}, "a\n"},
            {"the end of the stream during the probe ends quietly", {{reply("a\n"), PROBE}, {EARLY_EOF, DONE}}, "a\n"},
            {"a silent probe ends quietly", {{reply("a\n"), PROBE}, {DEADLINE, DONE}}, "a\n"},
            {"a failed first reply", {{ZERO_LENGTH, DONE}}, "error: Protocol error: Received zero-length packet"},
            {"a failed second reply drops the first",
             {{reply("a"), MAIN}, {EARLY_EOF, DONE}},
             "error: I/O error: early eof"},
            {"a failed reply after a probe",
             {{reply("a\n"), PROBE}, {raw("zzb"), MAIN}, {ZERO_LENGTH, DONE}},
             "error: Protocol error: Received zero-length packet"},
            {"an invalid main reply",
             {{reply("a"), MAIN}, {error(HdcError::Utf8{"b\xFF", 1, 1}), DONE}},
             "error: UTF-8 error: invalid utf-8 sequence of 1 bytes from index 1"},
            {"silent from the start", {{DEADLINE, DONE}}, ""},
            {"silent after a reply", {{reply("partial"), MAIN}, {DEADLINE, DONE}}, "partial"},
            {"silent after a probe", {{reply("a\n"), PROBE}, {raw("zzb"), MAIN}, {DEADLINE, DONE}}, "a\nb"},
        });
}

// A one-byte payload is kept whole, and any longer one loses its first two bytes whatever they
// are: "ab" gives nothing, "zzrest" gives "rest".
TEST(ProbePayload, OneByteWholeElseWithoutTheFirstTwo) {
    const std::pair<std::string, std::string> cases[] = {
        {"\n", "\n"},
        {"\xFF", "\xFF"},
        {"ab", ""},
        {"zzrest", "rest"},
        {std::string("\x03\x00ok", 4), "ok"},
        {"\xE9\x03"
         "x",
         "x"},
    };
    for (const auto& [payload, bytes] : cases)
        EXPECT_EQ(probe_payload_bytes(payload), bytes) << testing::PrintToString(payload);
}

// Unlike shell, a reply ending in a line feed gets an ordinary read rather than a probe, and
// silence before any reply is a timeout error, while silence after replies still returns the
// joined text.
TEST(HilogReading, RepliesAndTheIdleDeadline) {
    const Action READ = read_reply(TimeoutName::HilogIdle);
    run_cases(
        HILOG_READING,
        {
            {"an empty first reply", {{reply(""), DONE}}, ""},
            {"replies joined until an empty one", {{reply("x"), READ}, {reply("y"), READ}, {reply(""), DONE}}, "xy"},
            {"no probe read", {{reply("x\n"), READ}, {reply("zzy"), READ}, {reply(""), DONE}}, "x\nzzy"},
            {"silent from the start", {{DEADLINE, DONE}}, "error: Operation timed out"},
            {"silent after two replies", {{reply("x"), READ}, {reply("y"), READ}, {DEADLINE, DONE}}, "xy"},
            {"a failed reply after one",
             {{reply("x"), READ}, {ZERO_LENGTH, DONE}},
             "error: Protocol error: Received zero-length packet"},
            {"the end of the stream after a reply",
             {{reply("x"), READ}, {EARLY_EOF, DONE}},
             "error: I/O error: early eof"},
        });
}

// A reply containing Success, success, Fail or fail ends the reading, matched case-sensitively
// within that one reply: "Succ" then "ess" reads on until the empty reply. Silence before any
// reply gives empty text, not an error.
TEST(InstallReading, EndMarkersEmptyRepliesAndTheIdleDeadline) {
    const Action READ = read_reply(TimeoutName::InstallIdle);
    run_cases(INSTALL_READING,
              {
                  {"Success", {{reply("Success"), DONE}}, "Success"},
                  {"success inside a sentence",
                   {{reply("[Info] "), READ}, {reply("install bundle successfully."), DONE}},
                   "[Info] install bundle successfully."},
                  {"Fail begins a word", {{reply("Failure[INSTALL_FAILED_X]"), DONE}}, "Failure[INSTALL_FAILED_X]"},
                  {"fail", {{reply("msg:failed to install"), DONE}}, "msg:failed to install"},
                  {"capitals end nothing",
                   {{reply("SUCCESS FAIL"), READ}, {reply("done"), READ}, {reply(""), DONE}},
                   "SUCCESS FAILdone"},
                  {"a marker split across two replies",
                   {{reply("Succ"), READ}, {reply("ess"), READ}, {reply(""), DONE}},
                   "Success"},
                  {"an empty reply ends", {{reply("a"), READ}, {reply("b"), READ}, {reply(""), DONE}}, "ab"},
                  {"an empty first reply", {{reply(""), DONE}}, ""},
                  {"no probe read", {{reply("a\n"), READ}, {reply(""), DONE}}, "a\n"},
                  {"silent from the start", {{DEADLINE, DONE}}, ""},
                  {"silent after a reply", {{reply("partial"), READ}, {DEADLINE, DONE}}, "partial"},
                  {"a failed reply after one",
                   {{reply("a"), READ}, {ZERO_LENGTH, DONE}},
                   "error: Protocol error: Received zero-length packet"},
                  {"an invalid reply after one",
                   {{reply("a"), READ}, {error(HdcError::Utf8{"\xFF", 0, 1}), DONE}},
                   "error: UTF-8 error: invalid utf-8 sequence of 1 bytes from index 0"},
                  {"the end of the stream after a reply",
                   {{reply("a"), READ}, {EARLY_EOF, DONE}},
                   "error: I/O error: early eof"},
              });
}

// Ends on a reply holding FileTransfer finish, Transfer finish, [Fail] or lowercase fail; Failed,
// FAIL and Success end nothing, and a marker split over two replies is not seen. Silence before
// any reply is the timeout error.
TEST(TransferReading, EndMarkersEmptyRepliesAndTheIdleDeadline) {
    const Action READ = read_reply(TimeoutName::TransferIdle);
    run_cases(TRANSFER_READING,
              {
                  {"FileTransfer finish after progress",
                   {{reply("10%"), READ}, {reply("FileTransfer finish"), DONE}},
                   "10%FileTransfer finish"},
                  {"Transfer finish", {{reply("Transfer finish, size:12"), DONE}}, "Transfer finish, size:12"},
                  {"[Fail]",
                   {{reply("[Fail]Error opening file: no such file or directory"), DONE}},
                   "[Fail]Error opening file: no such file or directory"},
                  {"fail", {{reply("Transfer failed"), DONE}}, "Transfer failed"},
                  {"other cases end nothing",
                   {{reply("Failed"), READ}, {reply("FAIL"), READ}, {reply("Success"), READ}, {reply(""), DONE}},
                   "FailedFAILSuccess"},
                  {"Transfer finish split",
                   {{reply("Transfer fin"), READ}, {reply("ish"), READ}, {reply(""), DONE}},
                   "Transfer finish"},
                  {"[Fail] split", {{reply("[Fai"), READ}, {reply("l]"), READ}, {reply(""), DONE}}, "[Fail]"},
                  {"an empty first reply", {{reply(""), DONE}}, ""},
                  {"silent from the start", {{DEADLINE, DONE}}, "error: Operation timed out"},
                  {"silent after progress", {{reply("10%"), READ}, {reply("20%"), READ}, {DEADLINE, DONE}}, "10%20%"},
                  {"a failed reply after progress",
                   {{reply("10%"), READ}, {ZERO_LENGTH, DONE}},
                   "error: Protocol error: Received zero-length packet"},
                  {"the end of the stream after progress",
                   {{reply("10%"), READ}, {EARLY_EOF, DONE}},
                   "error: I/O error: early eof"},
              });
}

TEST(CollectReplies, ReadsWithoutEndUntilSomethingEndsThem) {
    // No overall limit: every read names its idle timeout afresh.
    CollectReplies reading(INSTALL_READING);
    ASSERT_EQ(reading.start(), read_reply(TimeoutName::InstallIdle));
    // Only the empty reply ends these reads, and every byte of the 1000 replies is kept.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(give(reading, reply("x")), read_reply(TimeoutName::InstallIdle));
    ASSERT_EQ(give(reading, reply("")), DONE);
    EXPECT_EQ(outcome(std::move(reading).result()), std::string(1000, 'x'));
}

// A failure at each read of a reading that ends well: a main read's failure is the result
// and drops what came before; a probe's failure ends it as quietly as a silent probe.
TEST(CollectReplies, AFailureAtEachReadInTurn) {
    // Each list is a complete run for its rules: fed in order, its last event makes the reading
    // answer done.
    const std::pair<const CollectingRules*, std::vector<Event>> readings[] = {
        {&SHELL_READING, {reply("a\n"), raw("zzb\n"), reply("c"), reply("")}},
        {&HILOG_READING, {reply("x"), reply("y"), reply("")}},
        {&INSTALL_READING, {reply("[Info] "), reply("ok"), reply("Success")}},
        {&TRANSFER_READING, {reply("10%"), reply("20%"), reply("FileTransfer finish")}},
    };
    for (const auto& [rules, events] : readings) {
        // k picks the read that fails: two readings are given the first k events alike, then one
        // gets an early end of stream and the other silence at that same read.
        for (std::size_t k = 0; k < events.size(); ++k) {
            CollectReplies failing(*rules), silent(*rules);
            // at_k ends as the action the failing read answers, which tells whether it was a
            // probe; for shell with k equal to 1 it is the raw probe that followed "a\n".
            Action at_k = failing.start();
            silent.start();
            for (std::size_t i = 0; i < k; ++i) {
                at_k = give(failing, events[i]);
                give(silent, events[i]);
            }
            // A failure ends every reading at once, whichever read it hits.
            ASSERT_EQ(give(failing, EARLY_EOF), DONE) << k;
            give(silent, DEADLINE);
            auto result = outcome(std::move(failing).result());
            // Only a failed probe matches silence, giving "a\n" for shell at k equal to 1; at
            // every main read the early-eof error alone is the result and the earlier text is
            // dropped.
            if (at_k.kind == Action::Kind::ReadRaw)
                EXPECT_EQ(result, outcome(std::move(silent).result())) << k;
            else
                EXPECT_EQ(result, "error: I/O error: early eof") << k;
        }
    }
}

// The text collects in the buffer it was given; a failure gives that buffer's bytes back.
TEST(CollectReplies, CollectsIntoTheGivenBufferAndReleasesItOnFailure) {
    // The storage's live count shows how many blocks the buffer holds from it at each point.
    test::CountingStorage storage;
    {
        // The buffer passed in is the sink that replies are appended to.
        CollectReplies reading(HILOG_READING, TextBuffer(storage));
        reading.start();
        give(reading, reply("kept"));
        give(reading, reply(""));
        auto result = std::move(reading).result();
        ASSERT_TRUE(result);
        // The result is that same buffer, still tied to the storage it was built with.
        EXPECT_EQ(result->storage(), &storage);
        EXPECT_EQ(result->view(), "kept");
    }
    // Dropping the result at the end of the scope gave its bytes back to the storage.
    EXPECT_EQ(storage.live, 0);
    CollectReplies failing(HILOG_READING, TextBuffer(storage));
    failing.start();
    // A large reply makes sure the buffer holds storage when the failure comes.
    give(failing, reply(std::string(100000, 'x')));
    EXPECT_EQ(storage.live, 1);
    give(failing, EARLY_EOF);
    EXPECT_EQ(storage.live, 0) << "released as soon as the reading failed";
    // After the release the result carries only the error, with no text.
    EXPECT_EQ(outcome(std::move(failing).result()), "error: I/O error: early eof");
}

}  // namespace
}  // namespace quillet
