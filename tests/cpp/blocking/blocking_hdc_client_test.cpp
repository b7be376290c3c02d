// The blocking client: construction, re-entrance, destruction and threads.

#include <quillet/blocking_hdc_client.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "io/address.hpp"
#include "support/child_process.hpp"
#include "support/full_backlog.hpp"
#include "support/process_counts.hpp"
#include "support/scripted_server.hpp"
#include "support/signal_storm.hpp"
#include "support/timeout_seam.hpp"

namespace quillet {
namespace {

using namespace test;

struct Resources {
    std::size_t threads = thread_count();
    std::size_t fds = fd_count();
    void expect_unchanged(const char* what) const {
        EXPECT_EQ(thread_count(), threads) << what;
        EXPECT_EQ(fd_count(), fds) << what;
    }
};

TEST(BlockingConnect, FailuresLeaveNothingBehind) {
    FullBacklogListener hanging;
    ScriptedServer bad_banner({.later = ConnectionPlan{.steps = {record(44, "OHOS HDX")}}});
    ShortTimeout short_connect(TimeoutName::Connect, milliseconds(200));
    const std::pair<std::string, std::string> cases[] = {
        {refused_addr(), "I/O error: Connection refused (os error 111)"},
        {hanging.addr(), "Operation timed out"},
        {bad_banner.addr(),
         "Invalid banner: expected 'OHOS HDC', got [79, 72, 79, 83, 32, 72, 68, 88, 57, 64, 71, 78]"},
    };
    Resources before;
    for (const auto& [addr, text] : cases) {
        auto client = BlockingHdcClient::connect(addr);
        ASSERT_FALSE(client) << addr;
        EXPECT_EQ(client.error().to_string(), text);
        before.expect_unchanged(text.c_str());
    }
}

// What each descriptor of the process is, by kind ("socket", "anon_inode:[eventfd]", ...).
std::multiset<std::string> descriptor_kinds() {
    std::multiset<std::string> kinds;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (ec) continue;  // the directory's own descriptor, closed by now
        kinds.insert(target.starts_with("socket:") ? "socket" : target);
    }
    return kinds;
}

TEST(BlockingClient, AConnectedClientHoldsItsSocketOnly) {
    ScriptedServer server({.later = ConnectionPlan{.steps = {record()}}});
    const auto before = descriptor_kinds();
    auto client = BlockingHdcClient::connect(server.addr());
    ASSERT_TRUE(client);
    auto added = descriptor_kinds();
    for (const auto& kind : before) added.erase(added.find(kind));
    EXPECT_EQ(added, (std::multiset<std::string>{"socket"}));
}

// With every descriptor taken but `left` (in a child, so that the test process keeps its
// own), a connect fails with the system's error; by name too when the lookup's wake-up
// takes the last one and the resolver has none left for its files.
TEST(BlockingConnect, NoDescriptorLeftFailsWithTheSystemError) {
    const std::pair<int, const char*> cases[] = {{0, "127.0.0.1:1"}, {0, "localhost:1"}, {1, "localhost:1"}};
    for (const auto& [left, addr] : cases) {
        const auto child = child_outcome([left, addr] {
            // UBSan checks a type with a descriptor of its own the first time; a lookup through
            // the seam has it checked, and leaves the system resolver as it was.
            seams::set_resolver([](const HostAndPort&) -> Result<Endpoints> { return Endpoints{}; });
            static_cast<void>(BlockingHdcClient::connect(addr));
            seams::set_resolver(nullptr);
            rlimit tight;
            ::getrlimit(RLIMIT_NOFILE, &tight);
            tight.rlim_cur = 64;
            ::setrlimit(RLIMIT_NOFILE, &tight);
            std::vector<int> fillers;  // take every descriptor that is left
            for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
            for (int i = 0; i < left; ++i, fillers.pop_back()) ::close(fillers.back());
            auto client = BlockingHdcClient::connect(addr);
            const std::string outcome = client ? "connected" : client.error().to_string();
            if (outcome == "I/O error: Too many open files (os error 24)") return 0;
            std::fprintf(stderr, "%s\n", outcome.c_str());
            return 1;
        });
        EXPECT_EQ(child, "exited with 0") << left << " left, " << addr;
    }
}

TEST(BlockingClient, AfterAFailedOperationTheSameConnectionServesTheNext) {
    ScriptedServer server({.connections = {{.steps = {record(), expect(2), packet(""), expect(3), packet("dev1\n")}}}});
    auto client = BlockingHdcClient::connect(server.addr());
    ASSERT_TRUE(client);
    EXPECT_EQ(client->list_targets().error().to_string(), "Protocol error: Received zero-length packet");
    auto devices = client->list_targets();
    ASSERT_TRUE(devices) << devices.error().to_string();
    EXPECT_EQ(*devices, std::vector<std::string>{"dev1"});
    EXPECT_EQ(server.report().size(), 1u) << "nothing reconnected";
}

Task<Result<std::vector<std::string>>> call_from_inside(BlockingHdcClient& client) { co_return client.list_targets(); }

TEST(BlockingClient, AnOperationStartedInsideARunningLoopIsRefusedBeforeSending) {
    ScriptedServer server({.connections = {{.steps = {record()}}}});
    auto client = BlockingHdcClient::connect(server.addr());
    ASSERT_TRUE(client);
    auto other = EventLoop::create();
    ASSERT_TRUE(other);
    EXPECT_THROW((*other)->run(call_from_inside(*client)), InternalFault);
    client = fail(HdcError::Timeout{});  // destroys the client, closing its connection
    auto packets = split_packets(server.wait_closed(0).at(0).sent);
    EXPECT_EQ(packets.size(), 1u) << "only the handshake answer was sent";
}

// A storage that runs `inside` at its first growth: from within the call that collects into it.
struct StorageThatActs final : TextStorage {
    std::function<void()> inside;
    explicit StorageThatActs(std::function<void()> act) : inside(std::move(act)) {}
    char* grow(char* data, std::size_t, std::size_t& capacity) override {
        if (auto act = std::exchange(inside, nullptr)) act();
        void* grown = std::realloc(data, capacity);
        if (!grown) throw std::bad_alloc();
        return static_cast<char*>(grown);
    }
    void release(char* data, std::size_t) noexcept override { std::free(data); }
};

// The client whose call runs, and another.
using Clients = std::optional<BlockingHdcClient>[2];

// Runs a shell call on the first of two clients connected to `addr`, with `act` run on both
// from within it.
void act_inside_a_call(const std::string& addr, void (*act)(Clients&)) {
    Clients clients{BlockingHdcClient::connect(addr).value(), BlockingHdcClient::connect(addr).value()};
    StorageThatActs storage([&] { act(clients); });
    static_cast<void>(clients[0]->shell("x", TextBuffer(storage)));
}

// From within a call, destroying a client (its own, whose loop is running, or another) or
// moving another over one would free what a running loop still uses: the process ends
// with the fault's message before anything is freed.
TEST(BlockingClientDeathTest, DestroyingAClientInsideACallEndsTheProcessWithTheFault) {
    ScriptedServer server({.later = ConnectionPlan{.steps = {record(), expect(2), packet("output")}}});
    const std::pair<const char*, void (*)(Clients&)> cases[] = {
        {"its own client destroyed", [](Clients& c) { c[0].reset(); }},
        {"another client destroyed", [](Clients& c) { c[1].reset(); }},
        {"another client moved over its own", [](Clients& c) { *c[0] = std::move(*c[1]); }},
    };
    for (const auto& [name, act] : cases)
        EXPECT_DEATH(act_inside_a_call(server.addr(), act),
                     "internal fault: cannot destroy a client on a thread that is driving an event loop")
            << name;
}

TEST(BlockingClient, DestroyingAClientWithoutStreamSucceeds) {
    Resources before;
    {
        auto server = std::make_unique<ScriptedServer>(ServerPlan{.connections = {{.steps = {record()}}}});
        auto client = BlockingHdcClient::connect(server->addr());
        ASSERT_TRUE(client);
        server.reset();  // nothing listens for the reconnect
        EXPECT_FALSE(client->connect_device("x"));
        before.expect_unchanged("the failed reconnect left the client without a socket");
        EXPECT_EQ(client->list_targets().error().to_string(), "Not connected to HDC server");
    }
    before.expect_unchanged("after the client without stream is gone");
}

// Resolution through a seam: "device-host" resolves to loopback after a chosen delay.
std::atomic<int> resolve_delay_ms{0};
std::atomic<bool> resolution_done{false};
Result<Endpoints> resolve_to_loopback(const HostAndPort& target) {
    std::this_thread::sleep_for(milliseconds(resolve_delay_ms.load()));
    resolution_done = true;
    return Endpoints{Endpoint::loopback(target.port)};
}

struct SlowResolver {
    SlowResolver() { seams::set_resolver(&resolve_to_loopback); }
    ~SlowResolver() {
        seams::set_resolver(nullptr);
        resolve_delay_ms = 0;
    }
};

TEST(BlockingClient, AFailedConstructionWaitsForItsResolution) {
    ScriptedServer server({.later = ConnectionPlan{.steps = {record()}}});
    SlowResolver seam;
    ShortTimeout short_connect(TimeoutName::Connect, milliseconds(100));
    resolve_delay_ms = 800;
    resolution_done = false;
    Resources before;
    auto named = BlockingHdcClient::connect("device-host:" + std::to_string(server.port()));
    ASSERT_FALSE(named);
    EXPECT_EQ(named.error().to_string(), "Operation timed out");
    EXPECT_TRUE(resolution_done);
    before.expect_unchanged("after the failed construction");
}

TEST(BlockingClient, DestructionWaitsForARunningResolution) {
    ScriptedServer server({.later = ConnectionPlan{.steps = {record()}}});
    SlowResolver seam;
    std::optional<BlockingHdcClient> client;
    {
        auto connected = BlockingHdcClient::connect("device-host:" + std::to_string(server.port()));
        ASSERT_TRUE(connected) << connected.error().to_string();
        client.emplace(std::move(*connected));
    }
    ShortTimeout short_connect(TimeoutName::Connect, milliseconds(100));
    resolve_delay_ms = 800;
    resolution_done = false;
    EXPECT_EQ(client->connect_device("x").error().to_string(), "Operation timed out");
    EXPECT_FALSE(resolution_done);
    client.reset();
    EXPECT_TRUE(resolution_done) << "destruction waited for the worker";
}

TEST(BlockingClient, TwoClientsOnTwoThreadsWorkIndependently) {
    ScriptedServer server(
        {.later = ConnectionPlan{.steps = {record(), expect(2), pause_for(milliseconds(300)), packet("a\nb\n")}}});
    std::vector<std::string> results[2];
    auto work = [&](int i) {
        auto client = BlockingHdcClient::connect(server.addr());
        if (!client) return;
        auto devices = client->list_targets();
        if (devices) results[i] = *devices;
    };
    auto started = Clock::now();
    std::thread t0(work, 0), t1(work, 1);
    t0.join();
    t1.join();
    EXPECT_LT(Clock::now() - started, milliseconds(550)) << "the two waits overlapped";
    for (auto& r : results) EXPECT_EQ(r, (std::vector<std::string>{"a", "b"}));
}

// A connection's plan for `calls` list_targets, answered "d1", "d2" and on; every second
// reply goes out with the one before it, in one send, so that it waits in the read-ahead
// buffer for the next call.
ConnectionPlan listing_plan(int calls) {
    ConnectionPlan plan{.steps = {record()}};
    for (int i = 1; i <= calls; i += 2) {
        std::string replies = packet_of("d" + std::to_string(i));
        if (i < calls) replies += packet_of("d" + std::to_string(i + 1));
        plan.steps.push_back(expect(i + 1));
        plan.steps.push_back(raw(replies));
    }
    return plan;
}

// The one device of a list_targets, or what went wrong.
std::string listed(BlockingHdcClient& client) {
    auto devices = client.list_targets();
    if (!devices) return "error: " + devices.error().to_string();
    return devices->size() == 1 ? devices->front() : "not one device";
}

// Made on a thread that has ended, with its lookup worker, a client serves one thread after
// another (a reply waiting in the read-ahead buffer passes from one to the next) and is
// destroyed on a third.
TEST(BlockingClient, OneClientServesThreadsInTurnAfterItsCreatorEnded) {
    constexpr int CALLS = 4;
    ScriptedServer server({.connections = {listing_plan(CALLS)}});
    std::optional<BlockingHdcClient> client;
    std::vector<std::string> got;
    std::thread([&] {
        auto connected = BlockingHdcClient::connect("localhost:" + std::to_string(server.port()));
        if (connected) client.emplace(std::move(*connected));
        got.push_back(client ? listed(*client) : connected.error().to_string());
    }).join();
    ASSERT_TRUE(client) << got.at(0);
    for (int i = 1; i < CALLS; ++i) std::thread([&] { got.push_back(listed(*client)); }).join();
    client.reset();
    EXPECT_EQ(got, (std::vector<std::string>{"d1", "d2", "d3", "d4"}));
}

// Clients on threads of their own, all at once, each through a series of calls; connected
// by name, their lookups run in parallel.
TEST(BlockingClient, ManyClientsAtOnceOnThreadsOfTheirOwn) {
    constexpr int CLIENTS = 8, CALLS = 20;
    ScriptedServer server({.later = listing_plan(CALLS)});
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        const auto serve = [&]() -> std::string {
            auto client = BlockingHdcClient::connect(host + ":" + std::to_string(server.port()));
            if (!client) return client.error().to_string();
            for (int i = 1; i <= CALLS; ++i)
                if (const std::string got = listed(*client); got != "d" + std::to_string(i))
                    return "call " + std::to_string(i) + ": " + got;
            return "served";
        };
        std::vector<std::string> outcomes(CLIENTS);
        std::vector<std::thread> threads;
        for (int c = 0; c < CLIENTS; ++c) threads.emplace_back([&, c] { outcomes[c] = serve(); });
        for (auto& t : threads) t.join();
        EXPECT_EQ(outcomes, std::vector<std::string>(CLIENTS, "served")) << host;
    }
}

TEST(BlockingClient, ASignalDoesNotEndAWait) {
    ScriptedServer server({.connections = {{.steps = {record(), expect(2), pause_for(milliseconds(400)), packet("late"),
                                                      packet(EMPTY_REPLY)}}}});
    auto client = BlockingHdcClient::connect(server.addr());
    ASSERT_TRUE(client);
    Result<TextBuffer> output = fail(HdcError::NotConnected{});
    {
        SignalStorm signals(milliseconds(50));
        output = client->shell("x");
    }
    ASSERT_TRUE(output) << output.error().to_string();
    EXPECT_EQ(output->view(), "late");
}

}  // namespace
}  // namespace quillet
