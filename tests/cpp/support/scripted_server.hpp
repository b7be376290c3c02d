#pragma once
// A fast native HDC server for the fault sweeps and leak checks: a forked child process
// that plays one scripted conversation per case, so the test process holds none of its
// threads or descriptors. The blocking client runs its loop on the calling thread, so the
// server must not need that thread.
//
// Flow: the test builds every case's plans, the constructor forks; the child accepts the
// connections of case 0 in order (plan i for the i-th), plays them, and when the test
// calls finish_case() it ends what is left of them, reports what the client sent on each,
// and goes on to case 1. A case may open fewer connections than it has plans.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace quillet::test {

// The server's side of one connection: packets (already framed), each followed by the
// number of client packets the server waits for before it goes on. After `cut` bytes the
// server ends in the way `end` says.
struct ConnectionPlan {
    enum class End {
        Hold,   // send everything, waiting for the client where the script says; stay open
        Close,  // the first `cut` bytes at once, then the end of the stream (a FIN)
        Reset,  // as far as `cut`, waiting for the client where the script says, then a reset
        Stall,  // the first `cut` bytes at once, then silence for `stall`, then the end of the stream
    };
    struct Step {
        std::string bytes;
        int client_packets_after = 0;
    };
    std::vector<Step> steps;
    End end = End::Hold;
    std::size_t cut = std::numeric_limits<std::size_t>::max();
    std::chrono::milliseconds stall{10'000};

    std::size_t total() const;
};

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
