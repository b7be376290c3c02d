#pragma once
// The native fake HDC server's event loop: one poll loop on the calling thread that
// accepts on a listener and plays a Conversation on each connection. The C++ tests run it
// in a child process (tests/cpp/support/scripted_server.hpp), the socket fuzz target on a
// thread of its own, each with scripted conversations (scripted_conversation.hpp). The
// benchmarks' server plays its conversation on the same connections, but waits on each
// from a thread of its own (benchmarks/bench_server.cpp says why).
//
// Flow: run() polls the listener, the open connections and `stop`. Each accepted
// connection gets the opener's conversation for its place in the order of accepts (none:
// it is closed unplayed) and is started at once. Readiness and deadlines become the
// conversation's calls; after each, what it queued is sent as far as the socket takes it,
// and the rest when the socket has room. run() returns once `stop` is readable, and
// run_until() once its condition holds; between runs, report() tells what each
// connection has seen. finish() then reads every connection to the client's end and
// reports what the client sent on each.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "native/connection.hpp"
#include "native/conversation.hpp"
#include "native/listener.hpp"

namespace fake_hdc {

// One played connection, as far as the client went on it.
struct ConnectionReport {
    std::string sent;  // what the client sent that its conversation has not consumed
    bool open = false;
    bool closed_by_client = false;
};

class Server {
public:
    using Opener = std::function<std::unique_ptr<Conversation>(std::size_t index)>;

    Server(const Listener& listener, Opener opener);  // the listener must not block
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Serves until `stop` is readable. Throws Failure when polling fails.
    void run(int stop);
    // Serves until `done` holds (checked before each wait) or `until` has passed; true
    // when `done` held.
    bool run_until(const std::function<bool()>& done, Clock::time_point until);

    // The played connections so far, in the order they were accepted.
    std::size_t played() const { return entries_.size(); }
    const Connection& connection(std::size_t index) const;
    std::vector<ConnectionReport> report() const;

    // Once the client is done: reads each connection until the client's end (waiting at
    // most `bound` for each receive), closes what still waits unaccepted so that it cannot
    // become the next run's, and returns what the client sent on each played connection,
    // in the order they were accepted.
    std::vector<std::string> finish(std::chrono::milliseconds bound = std::chrono::seconds(2));

private:
    struct Entry;

    bool serve(int stop, const std::function<bool()>& done, std::optional<Clock::time_point> until);
    void accept_one();
    void readable(Entry& e);
    void wake_due();

    const Listener& listener_;
    Opener opener_;
    std::size_t accepted_ = 0;
    std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace fake_hdc
