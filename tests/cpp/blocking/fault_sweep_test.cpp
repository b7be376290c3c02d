// Fault sweeps: for every operation, a server that ends its side of the conversation at
// every byte offset, by closing, by resetting and by stalling. Each case must end with the
// outcome the rules give for that moment, within its deadline where the read has one
// (shortened for the stalls); a stall where nothing ends the wait (the handshake, the
// one-reply reads) must still be waiting after a short bound, when the server releases
// it by closing. No case leaves a descriptor or a thread behind, and the client sends
// exactly its handshake answer and its command.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <quillet/blocking_hdc_client.hpp>

#include "support/figures.hpp"
#include "support/operations.hpp"
#include "support/process_counts.hpp"
#include "support/scripted_server.hpp"
#include "support/timeout_seam.hpp"

namespace quillet {
namespace {

using namespace test;

const std::string EARLY_EOF = "error: I/O error: early eof";
const std::string RESET = "error: I/O error: Connection reset by peer (os error 104)";
const std::string TIMED_OUT = "error: Operation timed out";
const std::string NOT_READY = " / Not connected to HDC server";  // what connect_device leaves after a failure
constexpr milliseconds DEADLINE{20};                             // every idle timeout, during the stalls
constexpr milliseconds STILL_WAITING{60};                        // how long a wait without deadline is watched
constexpr milliseconds NEVER{10'000};                            // a stall that only the client's deadline may end

// One packet of the server's swept side, and how the operation ends when the stream
// ends before that packet is whole.
struct Row {
    std::string packet;        // whole, header and payload
    int client_packets_after;  // what the client sends once it has this packet
    std::string closed;        // at the end of the stream, and after a stall it released
    std::string reset;
    std::optional<std::string> at_deadline;  // a stall the read's deadline ends; none: it waits
};

// What the server sends for an operation, and the outcome when every byte came.
struct Sweep {
    std::vector<Row> rows;
    std::string complete;
};

const std::string RECORD = packet_of(server_record());

std::string answer(std::optional<std::string_view> key = std::nullopt) {
    return packet_of(expected_answer(server_record(), key));
}

// A handshake record not yet whole: the connect fails, or waits (the handshake has no
// deadline) until the stream ends.
Row record_row(int client_packets_after) { return {RECORD, client_packets_after, EARLY_EOF, RESET, std::nullopt}; }
// A single reply, read without a deadline.
Row one_reply(std::string payload) { return {packet_of(payload), 0, EARLY_EOF, RESET, std::nullopt}; }
// A reply of a collecting command, read under its idle deadline.
Row collected(std::string payload, std::string at_deadline) {
    return {packet_of(payload), 0, EARLY_EOF, RESET, std::move(at_deadline)};
}

Sweep sweep_of(Op op) {
    switch (op) {
        case Op::Connect: return {{record_row(1)}, "connected"};
        case Op::ConnectDevice: return {{{RECORD, 1, EARLY_EOF + NOT_READY, RESET + NOT_READY, std::nullopt}}, "done"};
        case Op::ListTargets: return {{one_reply("dev1\r\ndev2\n")}, "dev1,dev2"};
        case Op::Wait: return {{one_reply("device is QZX0917 ")}, "QZX0917"};
        case Op::Fport: return {{one_reply("Forwardport result:OK")}, "Forwardport result:OK"};
        case Op::Rport: return {{one_reply("\xE9\x03[Fail]TCP Port listen failed")}, "[Fail]TCP Port listen failed"};
        case Op::Uninstall: return {{one_reply("Failure[DELETE_FAILED]")}, "Failure[DELETE_FAILED]"};
        case Op::FportRemove:
            return {{record_row(2), one_reply("[Fail]Remove forward ruler failed")},
                    "error: Protocol error: [Fail]Remove forward ruler failed"};
        case Op::Shell:
            return {{collected("ab", ""),
                     collected("c\n", "ab"),
                     // The probe: whatever ends it without a packet ends the shell with what came.
                     {packet_of("zzxy"), 0, "abc\n", "abc\n", "abc\n"},
                     collected("d", "abc\nxy"),
                     collected(EMPTY_REPLY, "abc\nxyd")},
                    "abc\nxyd"};
        case Op::Hilog:
        case Op::HilogWithoutArgs:
            return {{collected("l1\n", TIMED_OUT), collected("l2", "l1\n"), collected(EMPTY_REPLY, "l1\nl2")},
                    "l1\nl2"};
        case Op::Install:
            return {{collected("[Info] ", ""), collected("install bundle successfully.", "[Info] ")},
                    "[Info] install bundle successfully."};
        case Op::FileSend:
            return {{collected("10%", TIMED_OUT), collected("FileTransfer finish", "10%")}, "10%FileTransfer finish"};
        case Op::FileRecv: return {{collected("part ", TIMED_OUT), collected(EMPTY_REPLY, "part ")}, "part "};
    }
    return {};
}

// The operation run on a client connected to the swept server, its outcome as one text.
std::string outcome_of(const Operation& op, BlockingHdcClient& client) {
    if (op.op == Op::Connect) return "connected";
    std::string outcome = text_of(run(client, op.op));
    // A failed reconnect leaves the client without a usable connection.
    if (op.op == Op::ConnectDevice && outcome != "done") outcome += " / " + client.list_targets().error().to_string();
    return outcome;
}

const End MODES[] = {End::Close, End::Reset, End::Stall};
const char* mode_name(End mode) { return mode == End::Close ? "closed" : mode == End::Reset ? "reset" : "stalled"; }

std::size_t swept_bytes(const Sweep& sweep) {
    std::size_t n = 0;
    for (const auto& row : sweep.rows) n += row.packet.size();
    return n;
}

// The row the stream ends in when the server stops after `cut` swept bytes; none when
// every byte came.
const Row* row_at(const Sweep& sweep, std::size_t cut) {
    std::size_t end = 0;
    for (const auto& row : sweep.rows) {
        end += row.packet.size();
        if (end > cut) return &row;
    }
    return nullptr;
}

// The connections of one case, in the order the client opens them. A closed or stalled
// connection gets everything up to the cut at once, without waiting for the client: the
// client finds it there whenever it reads, so no deadline of the client can pass before
// the bytes are in. A reset waits where the plan says, so that it never races the
// client's own writes.
ServerPlan plan_for(const Operation& op, const Sweep& sweep, End mode, std::size_t cut) {
    ConnectionPlan swept{.steps = {}, .end = mode, .cut = cut};
    const Row* row = row_at(sweep, cut);
    swept.stall = row && row->at_deadline ? NEVER : STILL_WAITING;
    std::size_t owed = 0;
    const auto send = [&](const std::string& packet, int client_packets_after) {
        swept.steps.push_back(raw(packet));
        owed += static_cast<std::size_t>(client_packets_after);
        if (mode == End::Reset && client_packets_after) swept.steps.push_back(expect(owed));
    };
    if (op.where == Where::OwnConnection) {
        send(RECORD, 2);  // the answer and the command
        swept.cut += RECORD.size();
    }
    for (const auto& r : sweep.rows) send(r.packet, r.client_packets_after);
    if (op.where != Where::SecondConnection) return {.connections = {swept}};
    const ConnectionPlan own{.steps = {record(), expect(1)}};
    return {.connections = {own, swept}};
}

// What the client must have sent on each connection.
std::vector<std::string> sent_for(const Operation& op, std::size_t cut) {
    const bool record_whole = op.where == Where::OwnConnection || cut >= RECORD.size();
    std::string swept = record_whole ? answer(op.key) : "";
    if (record_whole && !op.command.empty()) swept += packet_of(op.command);
    if (op.where == Where::SecondConnection) return {answer(), swept};
    return {swept};
}

class FaultSweep : public testing::TestWithParam<std::size_t> {};

TEST_P(FaultSweep, EveryByteOffsetClosedResetAndStalled) {
    const Operation& op = OPERATIONS[GetParam()];
    const Sweep sweep = sweep_of(op.op);
    const std::size_t bytes = swept_bytes(sweep);
    std::vector<ServerPlan> cases;
    for (End mode : MODES)
        for (std::size_t cut = 0; cut <= bytes; ++cut) cases.push_back(plan_for(op, sweep, mode, cut));
    ScriptedServer server(std::move(cases));

    const std::size_t threads = thread_count(), fds = fd_count();
    std::size_t swept = 0;
    for (End mode : MODES) {
        IdleTimeouts timeouts(mode == End::Stall ? DEADLINE : milliseconds(0));  // zero: the real ones
        for (std::size_t cut = 0; cut <= bytes; ++cut, ++swept) {
            SCOPED_TRACE(std::string(op.name) + ", " + mode_name(mode) + " after " + std::to_string(cut) + " bytes");
            const auto started = Clock::now();
            std::string outcome;
            {
                auto client = BlockingHdcClient::connect(server.addr());
                if (op.where == Where::Connect)
                    outcome = client ? "connected" : "error: " + client.error().to_string();
                else if (!client)
                    outcome = "connect failed: " + client.error().to_string();
                else
                    outcome = outcome_of(op, *client);
            }
            const auto elapsed = Clock::now() - started;
            EXPECT_EQ(server.finish_case(), sent_for(op, cut));

            const Row* row = row_at(sweep, cut);
            std::string expected = sweep.complete;
            if (row) {
                expected = mode == End::Reset ? row->reset : row->closed;
                if (mode == End::Stall && row->at_deadline) {
                    expected = *row->at_deadline;
                    EXPECT_GE(elapsed, DEADLINE) << "ended before its deadline";
                    EXPECT_LT(elapsed, NEVER) << "its deadline did not end it";
                } else if (mode == End::Stall) {
                    EXPECT_GE(elapsed, STILL_WAITING) << "a wait without a deadline ended before the server closed";
                }
            }
            EXPECT_EQ(outcome, expected);
            ASSERT_EQ(fd_count(), fds) << "a descriptor was left behind";
            ASSERT_EQ(thread_count(), threads) << "a thread was left behind";
        }
    }
    report_figure("fault sweep " + std::string(op.name) + ": " + std::to_string(swept) + " cases (" +
                  std::to_string(bytes + 1) + " offsets, each closed, reset and stalled)");
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, FaultSweep, testing::Range<std::size_t>(0, std::size(OPERATIONS)),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(OPERATIONS[info.param].name);
                         });

}  // namespace
}  // namespace quillet
