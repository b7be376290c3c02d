// Descriptor and thread counts stay unchanged over many cycles of each way a client can
// fail or be used: each cycle builds a client, runs it into that outcome and destroys it.

#include <gtest/gtest.h>

#include <functional>

#include <quillet/blocking_hdc_client.hpp>

#include "support/figures.hpp"
#include "support/full_backlog.hpp"
#include "support/process_counts.hpp"
#include "support/scripted_server.hpp"
#include "support/timeout_seam.hpp"

namespace quillet {
namespace {

using namespace test;

// The sanitized build looks for memory faults on these paths; the counts themselves are
// proven by the plain build's full run.
#ifdef QUILLET_SANITIZED
constexpr std::size_t CYCLES = 1'000;
#else
// With 10,000 cycles the counts are checked ten times (after cycles 1,001, 2,001 and on to 9,001,
// and after the last); with 1,000, only once, at the end.
constexpr std::size_t CYCLES = 10'000;
#endif

// The cut counts bytes from the start of the stream, so adding the record's size places the close
// 7 bytes into the "partial" reply, before that packet is whole.
const std::string RECORD = packet_of(server_record());

// Turns a connect's result into one text: "connected" or the error's text, for comparison with a
// mode's outcome.
std::string outcome_of(const Result<BlockingHdcClient>& client) {
    return client ? "connected" : client.error().to_string();
}

// One way a cycle can end: what the server does on each connection of a cycle, the cycle itself,
// and the text it must return.
struct Mode {
    const char* name;
    std::vector<ConnectionPlan> plans;  // one cycle's connections; none: no server
    // One cycle against `addr`: its outcome.
    std::function<std::string(const std::string& addr)> cycle;
    std::string outcome;
};

// Builds a fresh list on every call; the tests and their names index it by position, so the order
// must not change between calls.
std::vector<Mode> modes() {
    return {
        {"refused",
         {},
         [](const std::string& addr) { return outcome_of(BlockingHdcClient::connect(addr)); },
         "I/O error: Connection refused (os error 111)"},
        {"bad banner",
         {{.steps = {record(44, "OHOS HDX")}}},
         [](const std::string& addr) { return outcome_of(BlockingHdcClient::connect(addr)); },
         "Invalid banner: expected 'OHOS HDC', got [79, 72, 79, 83, 32, 72, 68, 88, 57, 64, 71, 78]"},
        {"short record",
         {{.steps = {record(43)}}},
         [](const std::string& addr) { return outcome_of(BlockingHdcClient::connect(addr)); },
         "Protocol error: Handshake data too short: expected at least 44, got 43"},
        {"close mid-frame",
         {{.steps = {record(), expect(2), packet("partial")}, .end = End::Close, .cut = RECORD.size() + 7}},
         [](const std::string& addr) {
             auto client = BlockingHdcClient::connect(addr);
             auto r = client->shell("ls");
             return r ? r->str() : r.error().to_string();
         },
         "I/O error: early eof"},
        {"deadline",
         {{.steps = {record(), expect(2)}, .end = End::Stall, .cut = RECORD.size()}},
         [](const std::string& addr) {
             // The server stalls after reading the handshake answer and the command; the 1 ms
             // hilog idle timeout set by the test ends the wait with a timeout.
             auto client = BlockingHdcClient::connect(addr);
             auto r = client->hilog(std::nullopt);
             return r ? r->str() : r.error().to_string();
         },
         "Operation timed out"},
        {"normal use",
         {{.steps = {record(), expect(2), packet("dev1\n")}}},
         [](const std::string& addr) {
             auto client = BlockingHdcClient::connect(addr);
             auto r = client->list_targets();
             return r && r->size() == 1 ? r->front() : "unexpected";
         },
         "dev1"},
        {"named host",
         {{.steps = {record(), expect(1)}}},
         [](const std::string& addr) {
             // Keeps ":port" from the server's address and connects by "localhost" instead, so
             // every cycle goes through name resolution; the server expects only the handshake
             // answer.
             return outcome_of(BlockingHdcClient::connect("localhost" + addr.substr(addr.rfind(':'))));
         },
         "connected"},
    };
}

class ResourceCycles : public testing::TestWithParam<std::size_t> {};

TEST_P(ResourceCycles, DescriptorsAndThreadsUnchanged) {
    const Mode mode = modes()[GetParam()];
    // A 1 ms hilog idle timeout keeps each "deadline" cycle short.
    ShortTimeout short_hilog(TimeoutName::HilogIdle, milliseconds(1));
    std::optional<ScriptedServer> server;
    std::string addr = refused_addr();
    if (!mode.plans.empty()) {
        // One plan per cycle; finish_case after each cycle moves the server on to the next.
        // Without plans, the address refuses connections and no server runs.
        server.emplace(std::vector<ServerPlan>(CYCLES, ServerPlan{.connections = mode.plans}));
        addr = server->addr();
    }
    // The first cycle brings up what a process keeps once (the resolver's files, say).
    const auto run_one = [&] {
        EXPECT_EQ(mode.cycle(addr), mode.outcome);
        if (server) server->finish_case();
    };
    run_one();
    // The baseline is taken after the first cycle, so that cycle's one-time descriptors and
    // threads are not counted as leaks.
    const std::size_t threads = thread_count(), fds = fd_count();
    for (std::size_t i = 1; i < CYCLES; ++i) {
        run_one();
        if (i % 1000 == 0 || i + 1 == CYCLES) {
            ASSERT_EQ(fd_count(), fds) << mode.name << ", after " << i + 1 << " cycles";
            ASSERT_EQ(thread_count(), threads) << mode.name << ", after " << i + 1 << " cycles";
        }
        // Stops at the first failing cycle so that one fault does not repeat thousands of times.
        if (HasFailure()) return;
    }
    report_figure("resource cycles " + std::string(mode.name) + ": " + std::to_string(CYCLES) +
                  " cycles, descriptors and threads unchanged");
}

INSTANTIATE_TEST_SUITE_P(EachMode, ResourceCycles, testing::Range<std::size_t>(0, modes().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             // Spaces and hyphens become underscores, since test names take only
                             // letters, digits and underscores: "close mid-frame" becomes
                             // "close_mid_frame".
                             std::string name = modes()[info.param].name;
                             for (char& c : name)
                                 if (c == ' ' || c == '-') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace quillet
