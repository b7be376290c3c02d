#pragma once
// The native fake server (fake_server/native) playing typed plans, in a forked child
// process: the test process holds none of its threads or descriptors (the tests count
// them), and no thread of the test drives it (the blocking client runs its loop on the
// calling thread).
//
// Flow: the test builds the plan of each case, the constructor binds the listener and
// forks. The child serves case 0; each request of the test (report, wait_closed,
// wait_accepted) it answers with a report of the case's connections, and serves on.
// finish_case() ends what is left of the case's connections, returns what the client sent
// on each and goes on to the next case. The destructor ends the child; from then on
// nothing listens on the port.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "native/listener.hpp"
#include "native/scripted_conversation.hpp"
#include "native/server.hpp"
#include "native/wire.hpp"

namespace quillet::test {

// The plan vocabulary (fake_server/native/scripted_conversation.hpp) and the bytes on
// the wire (wire.hpp), for the tests.
using fake_hdc::ConnectionPlan;
using fake_hdc::ConnectionReport;
using fake_hdc::EMPTY_REPLY;
using fake_hdc::expect;
using fake_hdc::expected_answer;
using fake_hdc::packet;
using fake_hdc::packet_of;
using fake_hdc::packets_of;
using fake_hdc::pause_for;
using fake_hdc::raw;
using fake_hdc::record;
using fake_hdc::server_record;
using fake_hdc::ServerPlan;
using fake_hdc::split_packets;
using End = ConnectionPlan::End;

class ScriptedServer {
public:
    using Family = fake_hdc::Listener::Family;
    using Report = std::vector<ConnectionReport>;

    explicit ScriptedServer(ServerPlan plan, Family family = Family::Ipv4);
    explicit ScriptedServer(std::vector<ServerPlan> cases);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // "127.0.0.1:PORT", or "[::1]:PORT".
    std::string addr() const { return addr_; }
    unsigned short port() const { return port_; }

    // The played connections of the current case, in the order they were accepted.
    Report report();
    // Once connection `index` has been accepted and closed (by either side), or once
    // `bound` has passed.
    Report wait_closed(std::size_t index, std::chrono::milliseconds bound = std::chrono::seconds(5));
    // Once `count` connections have been accepted, or once `bound` has passed.
    Report wait_accepted(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(5));

    // Once the case's client is gone: the bytes it sent on each connection it opened.
    std::vector<std::string> finish_case();

private:
    ScriptedServer(std::vector<ServerPlan> cases, Family family);
    Report ask(char what, std::size_t n, std::chrono::milliseconds bound);

    pid_t child_ = -1;
    int control_ = -1;  // the test's end: one request at a time
    int reports_ = -1;  // the child's answers
    unsigned short port_ = 0;
    std::string addr_;
};

}  // namespace quillet::test
