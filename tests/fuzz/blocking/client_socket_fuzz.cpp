// The real client over loopback TCP: the fuzzer's bytes, after the first, are everything
// the server sends on each connection, then it ends the stream; the first byte picks the
// operation and how the bytes are cut into pieces. Each input runs twice, the bytes sent
// whole and in small pieces, and both results must equal the plain reading of the rules
// (reading_model.hpp); the client must have sent exactly its handshake answer and its
// command. The operations are the tests' table (tests/cpp/support/operations.hpp), in its
// order; the answers and the packets are the test side's (fake_server/native/wire.hpp).
// Deadlines are set long through the seam: the stream always ends, so no read waits for
// one, and a slow piece cannot change the result.
//
// The server end is the native fake server (fake_server/native) playing a scripted
// conversation, on a thread of its own (the blocking client drives its loop on this one).
// One listener serves the whole process: the server closes first, so each connection
// leaves a TIME_WAIT behind on the listener's port, and a listener bound afresh for every
// input would run the loopback ports out within a minute.
//
// A failure of the harness itself (no socket, no thread) is not a finding: it is reported
// with its errno and the process ends with HARNESS_FAILURE, which scripts/fuzz.sh tells
// apart from the fuzzer's own exit codes. Like a real server it sends nothing past its
// handshake record until the client's packets are in: a client that closes with replies
// still unread resets the connection, and the kernel then drops whatever the client had
// not yet transmitted (its command may wait behind Nagle's rule), which would look like a
// command never sent.

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include <quillet/blocking_hdc_client.hpp>

#include "native/failure.hpp"
#include "native/scripted_conversation.hpp"
#include "native/wire.hpp"
#include "reading_model.hpp"
#include "support/operations.hpp"
#include "support/timeout_seam.hpp"

using namespace quillet;
using namespace quillet::fuzz;
using test::Op;
using test::Where;

namespace {

constexpr std::size_t OPS = std::size(test::OPERATIONS);
constexpr int HARNESS_FAILURE = 75;

[[noreturn]] void harness_failure(const char* what, int error) {
    std::fprintf(stderr, "client_socket harness failure: %s: %s (errno %d)\n", what, std::strerror(error), error);
    std::_Exit(HARNESS_FAILURE);
}

// How the rules read the replies of each operation (reading_model.hpp).
Reading reading_of(Op op) {
    switch (op) {
        case Op::ListTargets: return Reading::ListTargets;
        case Op::Wait: return Reading::Wait;
        case Op::Shell: return Reading::Shell;
        case Op::Hilog:
        case Op::HilogWithoutArgs: return Reading::Hilog;
        case Op::Install: return Reading::Install;
        case Op::FileSend:
        case Op::FileRecv: return Reading::Transfer;
        case Op::FportRemove: return Reading::FportRemove;
        case Op::Fport:
        case Op::Rport:
        case Op::Uninstall:
        case Op::ConnectDevice:
        case Op::Connect: break;
    }
    return Reading::AsIs;
}

// An outcome as the model shows it.
std::string shown_outcome(const test::Outcome& outcome) {
    return std::visit(
        [](const auto& result) -> std::string {
            if (!result) return shown(result.error());
            using Value = typename std::decay_t<decltype(result)>::value_type;
            if constexpr (std::is_void_v<Value>)
                return "done";
            else if constexpr (std::is_same_v<Value, TextBuffer>)
                return shown(result->view());
            else
                return shown(*result);
        },
        outcome);
}

// What the rules give for `op` against a server sending `stream` on every connection,
// and what the client sends on each connection.
struct Expected {
    std::string outcome;
    std::vector<std::string> sent;
};

// The handshake over one connection: the answer (wire.hpp), or the error the connect ends with.
Result<std::string> handshake_over(Events& events, std::optional<std::string_view> key) {
    const ServerEvent& e = events.next(false);
    if (e.kind == ServerEvent::Kind::Failure) return fail(*e.failure);
    const std::string_view record = e.payload;
    if (record.size() < fake_hdc::HANDSHAKE_MIN_SIZE)
        return fail(
            HdcError::protocol("Handshake data too short: expected at least 44, got " + std::to_string(record.size())));
    if (!record.starts_with("OHOS HDC")) {
        HdcError::InvalidBanner bad{};
        std::copy_n(record.begin(), bad.banner.size(), bad.banner.begin());
        return fail(bad);
    }
    return fake_hdc::expected_answer(record, key);
}

Expected expected_for(Op op, std::string_view stream) {
    const auto events = events_of_stream(stream);
    Expected expected;
    Events own(events);
    auto answer = handshake_over(own, std::nullopt);
    if (!answer) return {shown(answer.error()), {""}};
    expected.sent.push_back(fake_hdc::packet_of(*answer));
    const test::Operation& operation = test::operation(op);
    if (op == Op::Connect) return {"done", expected.sent};
    if (operation.where == Where::OwnConnection) {
        expected.sent[0] += fake_hdc::packet_of(operation.command);
        expected.outcome = expected_outcome(reading_of(op), own);
        return expected;
    }
    Events second(events);
    auto keyed = handshake_over(second, operation.key);
    if (!keyed) {
        expected.sent.push_back("");
        expected.outcome = shown(keyed.error());
        return expected;
    }
    expected.sent.push_back(fake_hdc::packet_of(*keyed));
    if (op == Op::ConnectDevice) {
        expected.outcome = "done";
        return expected;
    }
    expected.sent[1] += fake_hdc::packet_of(operation.command);
    expected.outcome = expected_outcome(reading_of(op), second);
    return expected;
}

// Where the server's first packet, its handshake record, ends; the whole stream when it
// is no whole packet the client takes (a zero length is refused), and then the client
// sends nothing.
std::size_t record_end(std::string_view stream) {
    const auto whole = fake_hdc::whole_packet(stream);
    return whole && *whole > 4 ? *whole : stream.size();
}

// Runs `f`; a failure of the fake server is the harness's own.
template <class F> auto guarded(F f) {
    try {
        return f();
    } catch (const fake_hdc::Failure& failure) {
        harness_failure(failure.call, failure.error);
    }
}

// The listener of every input's server, bound once.
const fake_hdc::Listener& listener() {
    static const fake_hdc::Listener bound =
        guarded([] { return fake_hdc::Listener(64, fake_hdc::Listener::Waits::Never); });
    return bound;
}

// What the server plays on each connection: `stream` in pieces of `piece` bytes (whole
// when 0), the handshake record alone, then the end of the stream. It holds the rest back
// until the client has sent `awaited` packets, or a second passed (a client that sends
// less then shows as a mismatch instead of a hang).
fake_hdc::ConnectionPlan plan_for(std::string_view stream, std::size_t piece, std::size_t awaited) {
    fake_hdc::ConnectionPlan plan{
        .end = fake_hdc::ConnectionPlan::End::Close, .piece = piece, .patience = std::chrono::seconds(1)};
    const std::size_t record = record_end(stream);
    if (record > 0) plan.steps.push_back(fake_hdc::raw(std::string(stream.substr(0, record))));
    if (record < stream.size()) {
        plan.steps.push_back(fake_hdc::expect(awaited));
        plan.steps.push_back(fake_hdc::raw(std::string(stream.substr(record))));
    }
    return plan;
}

// The server end: the native fake server on a thread of its own, connection i playing
// plan_for(stream) and awaiting the packets of `expected_sent[i]`; one connection more
// than expected is played too, so that it shows in what the client sent. What the client
// sent is kept until it closes. The plans are made here, not on the server's thread: a new
// thread's first frames cost fresh pages under the sanitizers.
class Server {
public:
    Server(std::string_view stream, std::size_t piece, const std::vector<std::string>& expected_sent)
        : plans_(plans_for(stream, piece, expected_sent)), server_(listener(), fake_hdc::play(plans_)) {
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        if (stop_ < 0) harness_failure("eventfd", errno);
        try {
            thread_ = std::thread([this] { guarded([this] { server_.run(stop_); }); });
        } catch (const std::system_error& e) {
            harness_failure("starting the server thread", e.code().value());
        }
    }
    // Returns what the client sent on each connection, once all are closed.
    std::vector<std::string> finish() {
        std::uint64_t one = 1;
        if (::write(stop_, &one, sizeof one) != sizeof one) harness_failure("waking the server", errno);
        thread_.join();
        ::close(stop_);
        return guarded([this] { return server_.finish(); });
    }
    std::string addr() const { return listener().addr(); }

private:
    static fake_hdc::ServerPlan plans_for(std::string_view stream, std::size_t piece,
                                          const std::vector<std::string>& expected_sent) {
        fake_hdc::ServerPlan plans;
        for (const auto& sent : expected_sent)
            plans.connections.push_back(plan_for(stream, piece, fake_hdc::whole_packets(sent)));
        plans.connections.push_back(plan_for(stream, piece, 0));
        return plans;
    }

    const fake_hdc::ServerPlan plans_;
    fake_hdc::Server server_;
    int stop_ = -1;
    std::thread thread_;
};

struct Run {
    std::string outcome;
    std::vector<std::string> sent;
};

Run run(Op op, std::string_view stream, std::size_t piece, const std::vector<std::string>& expected_sent) {
    Server server(stream, piece, expected_sent);
    Run got;
    {
        auto client = BlockingHdcClient::connect(server.addr());
        got.outcome = client ? shown_outcome(test::run(*client, op)) : shown(client.error());
    }
    got.sent = server.finish();
    return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const test::IdleTimeouts long_timeouts(std::chrono::minutes(10));
    if (size < 1 || size > 4096) return 0;
    const auto op = static_cast<Op>(data[0] % OPS);
    const std::size_t piece = 1 + (data[0] / OPS) % 7;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    const Expected expected = expected_for(op, stream);
    for (std::size_t cut : {std::size_t{0}, piece}) {
        const Run got = run(op, stream, cut, expected.sent);
        if (got.outcome != expected.outcome || got.sent != expected.sent) {
            std::fprintf(stderr, "operation %d, pieces of %zu\nexpected: %s\ngot:      %s\n", int(op), cut,
                         expected.outcome.c_str(), got.outcome.c_str());
            for (std::size_t i = 0; i < std::max(expected.sent.size(), got.sent.size()); ++i)
                std::fprintf(stderr, "connection %zu: expected %zu bytes sent, got %zu\n", i,
                             i < expected.sent.size() ? expected.sent[i].size() : 0,
                             i < got.sent.size() ? got.sent[i].size() : 0);
            __builtin_trap();
        }
    }
    return 0;
}
