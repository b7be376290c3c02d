#pragma once
// Every operation of the client once, with the arguments the tests give it: the one table
// behind the command tests, the fault sweeps and the socket fuzz target, each of which
// holds what it expects of each operation by its Op. The order is the fuzz target's: its
// inputs pick an operation by index, so its corpus depends on it.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <quillet/async_hdc_client.hpp>
#include <quillet/blocking_hdc_client.hpp>

#include "support/result_text.hpp"

namespace quillet::test {

enum class Op {
    ListTargets,
    Wait,
    Fport,
    Rport,
    Uninstall,
    Shell,
    Hilog,
    HilogWithoutArgs,
    Install,
    FileSend,
    FileRecv,
    FportRemove,
    ConnectDevice,
    Connect,  // the connect and handshake themselves
};

enum class Where {
    Connect,           // the connect and handshake themselves
    OwnConnection,     // a command on the connected client's connection
    SecondConnection,  // connect_device, fport_remove: a connection of their own
};

struct Operation {
    Op op;
    const char* name;
    Where where;
    std::string_view command;             // the payload of its request; empty: none
    std::optional<std::string_view> key;  // the connect key of its own connection's handshake
};

inline constexpr std::string_view DEVICE_ID = "dev-1";

inline constexpr Operation OPERATIONS[] = {
    {Op::ListTargets, "list_targets", Where::OwnConnection, "list targets", std::nullopt},
    {Op::Wait, "wait_for_device", Where::OwnConnection, "wait", std::nullopt},
    {Op::Fport, "fport", Where::OwnConnection, "fport tcp:80 tcp:8080", std::nullopt},
    {Op::Rport, "rport", Where::OwnConnection, "rport tcp:9090 localabstract:sock", std::nullopt},
    {Op::Uninstall, "uninstall", Where::OwnConnection, "uninstall -k -s com.example.app", std::nullopt},
    {Op::Shell, "shell", Where::OwnConnection, "shell ls -l", std::nullopt},
    {Op::Hilog, "hilog", Where::OwnConnection, "hilog -t app", std::nullopt},
    {Op::HilogWithoutArgs, "hilog_without_args", Where::OwnConnection, "hilog", std::nullopt},
    {Op::Install, "install", Where::OwnConnection, "install -r app.hap b.hsp", std::nullopt},
    {Op::FileSend, "file_send", Where::OwnConnection, "file send -z l.txt /data/r.txt", std::nullopt},
    {Op::FileRecv, "file_recv", Where::OwnConnection, "file recv -a -sync -z -m /data/r.txt l.txt", std::nullopt},
    {Op::FportRemove, "fport_remove", Where::SecondConnection, "fport rm tcp:80 tcp:8080", std::nullopt},
    {Op::ConnectDevice, "connect_device", Where::SecondConnection, "", DEVICE_ID},
    {Op::Connect, "connect", Where::Connect, "", std::nullopt},
};

// Entry i is Op i, every Op has one.
static_assert([] {
    for (std::size_t i = 0; i < std::size(OPERATIONS); ++i)
        if (static_cast<std::size_t>(OPERATIONS[i].op) != i) return false;
    return std::size(OPERATIONS) == static_cast<std::size_t>(Op::Connect) + 1;
}());

inline const Operation& operation(Op op) { return OPERATIONS[static_cast<int>(op)]; }

// What an operation returned.
using Outcome = std::variant<Result<std::vector<std::string>>, Result<TextBuffer>, Status>;

// Calls `op` on `client` and hands what the call returns (for an AsyncHdcClient, its task)
// to `then`. The arguments live as long as the program, as a task's must.
template <class Client, class Then> auto call(Client& client, Op op, Then then) {
    static const std::vector<std::string> packages{"app.hap", "b.hsp"};
    static const ForwardNode tcp_80 = *ForwardNode::parse("tcp:+0080"), tcp_8080 = *ForwardNode::parse("tcp:8080"),
                             tcp_9090 = *ForwardNode::parse("tcp:9090"),
                             sock = *ForwardNode::parse("localabstract:sock");
    switch (op) {
        case Op::ListTargets: return then(client.list_targets());
        case Op::Wait: return then(client.wait_for_device());
        case Op::Fport: return then(client.fport(tcp_80, tcp_8080));
        case Op::Rport: return then(client.rport(tcp_9090, sock));
        case Op::Uninstall: return then(client.uninstall("com.example.app", true, true));
        case Op::Shell: return then(client.shell("ls -l"));
        case Op::Hilog: return then(client.hilog("-t app"));
        case Op::HilogWithoutArgs: return then(client.hilog(std::nullopt));
        case Op::Install: return then(client.install(packages, true, false));
        case Op::FileSend: return then(client.file_send("l.txt", "/data/r.txt", {.compress = true}));
        case Op::FileRecv: return then(client.file_recv("/data/r.txt", "l.txt", {true, true, true, true}));
        case Op::FportRemove: return then(client.fport_remove("tcp:80 tcp:8080"));
        case Op::ConnectDevice: return then(client.connect_device(DEVICE_ID));
        case Op::Connect: break;
    }
    throw std::logic_error("connect is no call on a client");
}

// `op` on a connected client; Connect does nothing more.
inline Outcome run(BlockingHdcClient& client, Op op) {
    if (op == Op::Connect) return Status{};
    return call(client, op, [](auto result) { return Outcome(std::move(result)); });
}
inline Task<Outcome> run(AsyncHdcClient& client, Op op) {
    if (op == Op::Connect) co_return Status{};
    co_return co_await call(client, op, [](auto task) -> Task<Outcome> { co_return Outcome(co_await task); });
}

// An outcome as one text (result_text.hpp).
inline std::string text_of(const Outcome& outcome) {
    return std::visit([](const auto& result) { return text_or_error(result); }, outcome);
}

}  // namespace quillet::test
