// Connect, handshake and device binding against the native fake server.

#include <quillet/async_hdc_client.hpp>

#include <gtest/gtest.h>

#include "io/address.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <thread>

#include "support/full_backlog.hpp"
#include "support/loop.hpp"
#include "support/process_counts.hpp"
#include "support/scripted_server.hpp"
#include "support/timeout_seam.hpp"

namespace quillet {
namespace {

using namespace test;

// The client's answer packet is compared with expected_answer for each record length.
TEST(Handshake, AnswerSizeFollowsTheRecord) {
    // 44 is the shortest record the client accepts (43 is refused in Refusals). The other lengths
    // check longer records.
    for (std::size_t length : {44u, 107u, 108u, 200u}) {
        ScriptedServer server({.connections = {{.steps = {record(length)}}}});
        Loop loop;
        {
            auto client = loop.client(server.addr());
            EXPECT_TRUE(client.ready());
        }
        auto packets = split_packets(server.wait_closed(0).at(0).sent);
        ASSERT_EQ(packets.size(), 1u) << length;
        EXPECT_EQ(packets[0], expected_answer(server_record(length))) << length;
    }
}

// Each case fails the connect; the expected message shows what the client reports.
TEST(Handshake, Refusals) {
    struct Case {
        ConnectionPlan plan;
        std::string text;
    } cases[] = {
        {{.steps = {record(43)}}, "Protocol error: Handshake data too short: expected at least 44, got 43"},
        {{.steps = {record(44, "OHOS HDX")}},
         "Invalid banner: expected 'OHOS HDC', got [79, 72, 79, 83, 32, 72, 68, 88, 57, 64, 71, 78]"},
        {{.steps = {record(44, "ohos hdc")}},
         "Invalid banner: expected 'OHOS HDC', got [111, 104, 111, 115, 32, 104, 100, 99, 57, 64, 71, 78]"},
        {{.end = End::Close}, "I/O error: early eof"},
    };
    for (const auto& c : cases) {
        ScriptedServer server({.connections = {c.plan}});
        Loop loop;
        // connect is called directly so the failed Result can be inspected.
        auto client = loop.run(AsyncHdcClient::connect(*loop.loop, server.addr()));
        ASSERT_FALSE(client);
        EXPECT_EQ(client.error().to_string(), c.text);
        auto conn = server.wait_closed(0).at(0);
        // When the server closed first, the close is not the client's, so closed_by_client is only
        // checked for the other cases.
        if (c.plan.end != End::Close) {
            EXPECT_TRUE(conn.closed_by_client) << "the half-built client's socket is closed";
        }
        // The client sends no answer to a refused handshake.
        EXPECT_TRUE(split_packets(conn.sent).empty());
    }
}

TEST(Handshake, AnyFourBytesAfterTheBannerAreEchoed) {
    // The length 12 keeps the embedded \x00. Without it, the const char* constructor would stop at
    // the NUL.
    ScriptedServer server({.connections = {{.steps = {record(44, std::string("OHOS HDC\xff\x00\xfe\x01", 12))}}}});
    Loop loop;
    { auto client = loop.client(server.addr()); }
    auto packets = split_packets(server.wait_closed(0).at(0).sent);
    ASSERT_EQ(packets.size(), 1u);
    // The client's answer repeats the banner and the four bytes after it exactly, the NUL
    // included.
    EXPECT_EQ(packets[0].substr(0, 12), std::string("OHOS HDC\xff\x00\xfe\x01", 12));
}

TEST(ConnectDevice, KeyAreaHoldsTheDeviceId) {
    // The keys cover short, 32-byte, 40-byte and empty device ids.
    const std::string keys[] = {"abc", std::string(32, 'k'), std::string(40, 'x'), ""};
    for (const auto& key : keys) {
        // Connection 0 is the client's first. Connection 1 is opened by connect_device with the
        // key.
        ScriptedServer server({.connections = {{.steps = {record()}}, {.steps = {record()}}}});
        Loop loop;
        {
            auto client = loop.client(server.addr());
            ASSERT_TRUE(loop.run(client.connect_device(key)));
            EXPECT_TRUE(client.ready());
            // The first stream is already closed by the time connect_device has returned.
            EXPECT_TRUE(server.wait_closed(0).at(0).closed_by_client) << "the old stream is closed first";
        }
        auto packets = split_packets(server.wait_closed(1).at(1).sent);
        ASSERT_EQ(packets.size(), 1u);
        // The answer on the new connection carries the key, unlike the keyless answer in the
        // handshake tests.
        EXPECT_EQ(packets[0], expected_answer(server_record(), key));
    }
}

TEST(ConnectDevice, FailureLeavesTheClientUnreadyUntilALaterSuccess) {
    ScriptedServer server({.connections = {{.steps = {record()}},
                                           {.steps = {record(44, "OHOS HDX")}},
                                           {.steps = {record(), expect(2), packet("pong")}}}});
    Loop loop;
    auto client = loop.client(server.addr());
    auto bad = loop.run(client.connect_device("dev"));
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().is<HdcError::InvalidBanner>());
    // The stream from the failed handshake is kept, but the client counts as not ready.
    EXPECT_TRUE(client.has_stream());
    EXPECT_FALSE(client.ready());
    auto refused = loop.run(client.send_command("ping"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "Not connected to HDC server");
    // Reading is refused as well as sending, so nothing is read from the stream whose handshake
    // failed.
    EXPECT_EQ(loop.run(client.read_response()).error().to_string(), "Not connected to HDC server");

    // This uses connection 2, which completes the handshake and answers "pong" once the command
    // arrives.
    ASSERT_TRUE(loop.run(client.connect_device("dev")));
    ASSERT_TRUE(loop.run(client.send_command("ping")));
    EXPECT_EQ(loop.run(client.read_response())->view(), "pong");

    auto report = server.wait_closed(1);
    // The unready stream is closed by the client, not by the server, and only when connect_device
    // is called again.
    EXPECT_TRUE(report.at(1).closed_by_client) << "the second connect_device closed the unready stream";
    EXPECT_TRUE(split_packets(report.at(1).sent).empty()) << "nothing was sent on it";
}

TEST(ConnectDevice, ServerGoneLeavesNoStream) {
    auto server = std::make_unique<ScriptedServer>(ServerPlan{.connections = {{.steps = {record()}}}});
    Loop loop;
    auto client = loop.client(server->addr());
    // Destroying the server before connect_device makes the new connect fail.
    server.reset();
    auto result = loop.run(client.connect_device("dev"));
    ASSERT_FALSE(result);
    // Only the suffix is checked, because the text before it can vary. Error 111 is ECONNREFUSED
    // on Linux.
    EXPECT_TRUE(result.error().to_string().ends_with(" (os error 111)")) << result.error().to_string();
    // Unlike a failed banner, a failed connect leaves no stream at all.
    EXPECT_FALSE(client.has_stream());
    EXPECT_EQ(loop.run(client.send_command("x")).error().to_string(), "Not connected to HDC server");
}

// The cases cover no port, a port above 65535, a named service instead of a number, and an empty
// port.
TEST(TcpConnect, RefusedAndMalformedAddresses) {
    Loop loop;
    const std::pair<std::string, std::string> cases[] = {
        {refused_addr(), "I/O error: Connection refused (os error 111)"},
        {"", "I/O error: invalid socket address"},
        {"localhost", "I/O error: invalid socket address"},
        {"127.0.0.1", "I/O error: invalid socket address"},
        {"localhost:99999", "I/O error: invalid port value"},
        {"localhost:http", "I/O error: invalid port value"},
        {"127.0.0.1:", "I/O error: invalid port value"},
    };
    // The count is taken before the loop and compared after it, to show no resolver thread was
    // started.
    std::size_t threads = thread_count();
    for (const auto& [addr, text] : cases) {
        auto client = loop.run(AsyncHdcClient::connect(*loop.loop, addr));
        ASSERT_FALSE(client) << addr;
        EXPECT_EQ(client.error().to_string(), text) << addr;
    }
    EXPECT_EQ(thread_count(), threads) << "no resolver thread for texts that cannot resolve";
    EXPECT_EQ(loop.live_workers(), 0u);
}

// The address rules come first: a NUL is refused only where it would reach a lookup or a
// connect (the host), on the numeric and the named path alike.
TEST(TcpConnect, AddressesWithANulFollowTheAddressRulesAndConnectNowhere) {
    // The plan has no connections, so the only purpose of this server is to show that nothing
    // connects to it.
    ScriptedServer server(ServerPlan{});
    Loop loop;
    const std::string port = std::to_string(server.port());
    using namespace std::string_literals;
    // The s suffix keeps the embedded NULs in each string. A NUL in the host gives "nul byte",
    // while a NUL in or after the port, or a missing port, fails on the port or address rules
    // first.
    const std::pair<std::string, std::string> cases[] = {
        {"127.0.0.1\0junk:"s + port, "I/O error: address contains a nul byte"},
        {"localhost\0.invalid:"s + port, "I/O error: address contains a nul byte"},
        {"[::1\0]:"s + port, "I/O error: address contains a nul byte"},
        {"127.0.0.1:"s + port + "\0"s, "I/O error: invalid port value"},
        {"localhost:8\0"s + port, "I/O error: invalid port value"},
        {"a\0b:xyz"s, "I/O error: invalid port value"},
        {"abc\0"s, "I/O error: invalid socket address"},
        {"127.0.0.1\0"s, "I/O error: invalid socket address"},
    };
    for (const auto& [addr, text] : cases) {
        auto client = loop.run(AsyncHdcClient::connect(*loop.loop, addr));
        ASSERT_FALSE(client) << testing::PrintToString(addr);
        EXPECT_EQ(client.error().to_string(), text) << testing::PrintToString(addr);
    }
    // No connection reached the server within 300 ms.
    EXPECT_TRUE(server.wait_accepted(1, milliseconds(300)).empty());
    EXPECT_EQ(loop.live_workers(), 0u) << "nothing was looked up";
}

TEST(TcpConnect, PortsWithLeadingZerosConnect) {
    ScriptedServer server({.later = ConnectionPlan{.steps = {record()}}});
    Loop loop;
    const std::string port = std::to_string(server.port());
    // The leading zeros are ignored, so each address keeps the server's decimal port and connects.
    for (const auto& addr : {"127.0.0.1:0" + port, "127.0.0.1:0000000000" + port, "localhost:00" + port})
        EXPECT_TRUE(loop.client(addr).ready()) << addr;
    // Without its zeros this is 65536, one past the largest port, so it is refused like 99999.
    auto too_large = loop.run(AsyncHdcClient::connect(*loop.loop, "localhost:0065536"));
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error().to_string(), "I/O error: invalid port value");
}

TEST(TcpConnect, SocketsAreNotInheritedByChildProcesses) {
    ScriptedServer server({.connections = {{.steps = {record()}}}});
    Loop loop;
    auto client = loop.client(server.addr());
    std::size_t sockets = 0;
    // Descriptors are per process, so every socket open here is checked, not only the client's.
    for (int fd = 0; fd < 1024; ++fd) {
        struct stat st;
        // fstat fails on descriptors that are not open; those are skipped, along with open ones
        // that are not sockets.
        if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        ++sockets;
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "socket " << fd;
    }
    EXPECT_GE(sockets, 1u) << "the client's socket was looked at";
}

TEST(TcpConnect, HangingConnectTimesOut) {
    // The listener's backlog is full, so the connect hangs until the client's own timeout ends it.
    FullBacklogListener listener;
    ShortTimeout short_connect(TimeoutName::Connect, milliseconds(300));
    Loop loop;
    auto started = Clock::now();
    auto client = loop.run(AsyncHdcClient::connect(*loop.loop, listener.addr()));
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().to_string(), "Operation timed out");
    // The error must not come before the shortened deadline has passed.
    EXPECT_GE(Clock::now() - started, milliseconds(300));
}

TEST(TcpConnect, HangingConnectTimesOutAfterTheRealTenSeconds) {
    FullBacklogListener listener;
    Loop loop;
    auto started = Clock::now();
    auto client = loop.run(AsyncHdcClient::connect(*loop.loop, listener.addr()));
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().to_string(), "Operation timed out");
    // With no seam, the client waits the whole CONNECT_TIMEOUT before giving up.
    EXPECT_GE(Clock::now() - started, CONNECT_TIMEOUT);
}

// Resolution seams: no test queries DNS.
Result<Endpoints> resolve_to_nothing(const HostAndPort&) { return Endpoints{}; }
Result<Endpoints> resolve_failing(const HostAndPort&) {
    return fail(HdcError::io("failed to lookup address information: Name or service not known"));
}
// The value is atomic because resolve_slowly reads it on a resolver worker thread while the test
// thread sets it.
std::atomic<int> slow_ms{0};
Result<Endpoints> resolve_slowly(const HostAndPort& target) {
    std::this_thread::sleep_for(milliseconds(slow_ms.load()));
    // Every name resolves to loopback with the requested port, so "device-host" reaches the local
    // scripted server.
    return Endpoints{Endpoint::loopback(target.port)};
}

// The resolver is replaced for the seam's lifetime and cleared again on scope exit, so later tests
// are not affected.
struct ResolverSeam {
    explicit ResolverSeam(seams::ResolveFunction f) { seams::set_resolver(f); }
    ~ResolverSeam() { seams::set_resolver(nullptr); }
};

TEST(TcpConnect, ResolverOutcomes) {
    Loop loop;
    {
        ResolverSeam seam(&resolve_to_nothing);
        auto client = loop.run(AsyncHdcClient::connect(*loop.loop, "device-host:1"));
        // An empty endpoint list is reported as its own I/O error, separate from a lookup failure.
        EXPECT_EQ(client.error().to_string(), "I/O error: could not resolve to any address");
    }
    {
        ResolverSeam seam(&resolve_failing);
        auto client = loop.run(AsyncHdcClient::connect(*loop.loop, "device-host:1"));
        EXPECT_EQ(client.error().to_string(),
                  "I/O error: failed to lookup address information: Name or service not known");
    }
}

TEST(TcpConnect, ResolutionOutlivingTheDeadlineIsDroppedAndAnotherWorkerServesTheNext) {
    ScriptedServer server({.connections = {{.steps = {record()}}}});
    ResolverSeam seam(&resolve_slowly);
    Loop loop;
    std::string host_addr = "device-host:" + std::to_string(server.port());
    {
        ShortTimeout short_connect(TimeoutName::Connect, milliseconds(100));
        // A 600 ms resolution against a 100 ms deadline times the connect out while the worker is
        // still sleeping.
        slow_ms = 600;
        auto client = loop.run(AsyncHdcClient::connect(*loop.loop, host_addr));
        ASSERT_FALSE(client);
        EXPECT_EQ(client.error().to_string(), "Operation timed out");
    }
    // The first worker still has about 500 ms to sleep, so the next lookup has to go to a second
    // worker.
    slow_ms = 0;
    auto client = loop.run(AsyncHdcClient::connect(*loop.loop, host_addr));
    ASSERT_TRUE(client) << client.error().to_string();
    EXPECT_EQ(loop.live_workers(), 2u) << "the first worker is still busy";
    // Shutting the loop down brings the count of live workers to zero, the busy one included.
    loop.loop->shut_down();
    EXPECT_EQ(loop.live_workers(), 0u);
}

TEST(TcpConnect, NumericAddressStartsNoThreadHostNameStartsOneJoinedWorker) {
    ScriptedServer server({.connections = {{.steps = {record()}}, {.steps = {record()}}}});
    std::size_t threads = thread_count();
    {
        Loop loop;
        // A numeric address is connected without starting a thread.
        auto numeric = loop.client(server.addr());
        EXPECT_EQ(thread_count(), threads);
        auto named = loop.client("localhost:" + std::to_string(server.port()));
        EXPECT_TRUE(named.ready());
        // Resolving "localhost" starts exactly one worker thread.
        EXPECT_EQ(thread_count(), threads + 1);
        EXPECT_EQ(loop.live_workers(), 1u);
    }
    // The worker's thread is gone once the Loop is destroyed at the closing brace above.
    EXPECT_EQ(thread_count(), threads) << "the worker is joined with its loop";
}

TEST(TcpConnect, AnIdleWorkerEndsAfterTenSecondsOnItsOwn) {
    ScriptedServer server({.connections = {{.steps = {record()}}, {.steps = {record()}}}});
    Loop loop;
    std::size_t threads = thread_count();
    auto named = loop.client("localhost:" + std::to_string(server.port()));
    EXPECT_EQ(thread_count(), threads + 1);
    // The extra 500 ms gives the worker time to notice its idle lifetime has run out and end.
    std::this_thread::sleep_for(ResolverPool::IDLE_LIFETIME + milliseconds(500));
    EXPECT_EQ(loop.live_workers(), 0u);
    EXPECT_EQ(thread_count(), threads) << "the worker's thread has ended";
    // The second connection in the plan serves this connect, and a new worker does the lookup.
    auto again = loop.client("localhost:" + std::to_string(server.port()));
    EXPECT_TRUE(again.ready()) << "a later connect starts a new worker";
    EXPECT_EQ(loop.live_workers(), 1u);
}

TEST(TcpConnect, Ipv6NumericAddress) {
    ScriptedServer server({.connections = {{.steps = {record()}}}}, ScriptedServer::Family::Ipv6);
    Loop loop;
    // The IPv6 address is written in brackets before the port.
    EXPECT_EQ(server.addr(), "[::1]:" + std::to_string(server.port()));
    EXPECT_TRUE(loop.client(server.addr()).ready());
}

}  // namespace
}  // namespace quillet
