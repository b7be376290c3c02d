#pragma once
// The native fake server (fake_server/native) playing scripted conversations for the fault
// sweeps and leak checks, in a forked child process, so that the test process holds none
// of its threads or descriptors. The blocking client runs its loop on the calling thread,
// so the server must not need that thread.
//
// Flow: the test builds every case's plans, the constructor forks; the child accepts the
// connections of case 0 in order (plan i for the i-th), plays them, and when the test
// calls finish_case() it ends what is left of them, reports what the client sent on each,
// and goes on to case 1. A case may open fewer connections than it has plans.

#include <sys/types.h>

#include <string>
#include <vector>

#include "native/scripted_conversation.hpp"

namespace quillet::test {

using fake_hdc::ConnectionPlan;

class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<std::vector<ConnectionPlan>> cases);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string addr() const { return "127.0.0.1:" + std::to_string(port_); }
    unsigned short port() const { return port_; }

    // Once the case's client is gone: the bytes it sent on each connection it opened.
    std::vector<std::string> finish_case();

private:
    pid_t child_ = -1;
    int control_ = -1;  // the test's end: one byte ends the current case
    int reports_ = -1;  // the child's reports
    unsigned short port_ = 0;
};

}  // namespace quillet::test
