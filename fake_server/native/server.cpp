/*
 * Runs the fake server's single-threaded poll loop. Each pass rebuilds a pollfd array: slot 0 is
 * the listener, slot 1 is `stop`, and then there is one slot per open connection, with `polled`
 * holding the matching Entry pointers by index. Readiness, then due wake times, become
 * Conversation calls, and every call is followed by send_queued so the replies go out at once. New
 * connections are accepted only after existing ones are served, so a connection accepted in a pass
 * is first polled in the next one. unique_ptr keeps each Entry at one address while entries_
 * grows.
 */
#include "native/server.hpp"

#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>

#include "native/failure.hpp"

namespace fake_hdc {

struct Server::Entry {
    Entry(int fd, std::unique_ptr<Conversation> c) : connection(fd), conversation(std::move(c)) {}
    Connection connection;
    std::unique_ptr<Conversation> conversation;
};

namespace {

// Rounds up, so poll does not return just before the deadline: 2.3 ms left gives 3. A past
// deadline gives 0, a far one is capped at INT_MAX, and no deadline gives -1, which waits
// indefinitely.
int timeout_until(std::optional<Clock::time_point> when) {
    if (!when) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*when - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

}  // namespace

Server::Server(const Listener& listener, Opener opener) : listener_(listener), opener_(std::move(opener)) {}

Server::~Server() = default;

void Server::run(int stop) { serve(stop, nullptr, std::nullopt); }

bool Server::run_until(const std::function<bool()>& done, Clock::time_point until) { return serve(-1, done, until); }

// `done` is checked before `until`, so run_until reports true when both hold at once. run passes
// no `done` and no `until`; run_until passes a stop of -1.
bool Server::serve(int stop, const std::function<bool()>& done, std::optional<Clock::time_point> until) {
    std::vector<pollfd> fds;
    std::vector<Entry*> polled;
    for (;;) {
        if (done && done()) return true;
        if (until && Clock::now() >= *until) return false;
        // poll() passes over a negative descriptor: without `stop` nothing but `done` or
        // `until` ends the run.
        fds.assign({{listener_.fd(), POLLIN, 0}, {stop, POLLIN, 0}});
        polled.clear();
        // The timeout is the earliest of `until` and every open connection's wake time.
        std::optional<Clock::time_point> next = until;
        bool pieces = false;
        for (auto& e : entries_) {
            const Connection& c = e->connection;
            if (!c.open()) continue;
            fds.push_back({c.fd(), static_cast<short>(POLLIN | (c.sending() ? POLLOUT : 0)), 0});
            polled.push_back(e.get());
            if (c.wake() && (!next || *c.wake() < *next)) next = c.wake();
            pieces |= c.sending() && c.piece();
        }
        // Lets the client run between pieces, so that it often reads one at a time.
        if (pieces) ::sched_yield();
        // An interrupted poll goes back to the top, so `done` and `until` are checked again before
        // the next wait.
        if (::poll(fds.data(), fds.size(), timeout_until(next)) < 0) {
            if (errno == EINTR) continue;
            throw Failure("poll", errno);
        }
        // fds[i + 2] belongs to polled[i]. Writing is tested after reading, because readable() may
        // already have sent everything.
        for (std::size_t i = 0; i < polled.size(); ++i) {
            Entry& e = *polled[i];
            const short revents = fds[i + 2].revents;
            if (revents & (POLLIN | POLLHUP | POLLERR)) readable(e);
            if ((revents & POLLOUT) && e.connection.sending()) send_queued(e.connection, *e.conversation);
        }
        // Runs on every pass, whatever woke poll, and compares each wake time itself.
        wake_due();
        // Only one accept per pass; another waiting connection keeps the listener readable for the
        // next pass.
        if (fds[0].revents & POLLIN) accept_one();
        if (fds[1].revents & (POLLIN | POLLHUP)) return false;  // a pipe at its end only hangs up
    }
}

const Connection& Server::connection(std::size_t index) const { return entries_.at(index)->connection; }

std::vector<ConnectionReport> Server::report() const {
    std::vector<ConnectionReport> report;
    report.reserve(entries_.size());
    for (const auto& e : entries_) {
        const Connection& c = e->connection;
        report.push_back({c.from_client(), c.open(), c.closed_by_client()});
    }
    return report;
}

void Server::accept_one() {
    const int fd = listener_.accept();
    if (fd < 0) return;
    // The index counts every accept, including those the opener refuses.
    auto conversation = opener_(accepted_++);
    if (!conversation) {
        ::close(fd);  // not in the script
        return;
    }
    Entry& e = *entries_.emplace_back(std::make_unique<Entry>(fd, std::move(conversation)));
    e.connection.no_delay();
    e.conversation->start(e.connection);
    send_queued(e.connection, *e.conversation);
}

void Server::readable(Entry& e) {
    if (!e.connection.receive()) return;
    e.conversation->heard(e.connection);
    send_queued(e.connection, *e.conversation);
}

// Walks all entries, not just those polled. no_wake comes before deadline() so the conversation
// can set a new wake.
void Server::wake_due() {
    const auto now = Clock::now();
    for (auto& e : entries_) {
        Connection& c = e->connection;
        if (!c.open() || !c.wake() || *c.wake() > now) continue;
        c.no_wake();
        e->conversation->deadline(c);
        send_queued(c, *e->conversation);
    }
}

std::vector<std::string> Server::finish(std::chrono::milliseconds bound) {
    for (auto& e : entries_) {
        while (e->connection.open()) {
            pollfd p{e->connection.fd(), POLLIN, 0};
            // Each connection is read until it is no longer open, or until a wait of `bound`
            // passes with nothing arriving.
            const int ready = ::poll(&p, 1, static_cast<int>(bound.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            readable(*e);
        }
    }
    // The listener does not block, so accept turns negative once none wait.
    for (int fd; (fd = listener_.accept()) >= 0;) ::close(fd);
    std::vector<std::string> sent;
    sent.reserve(entries_.size());
    for (auto& e : entries_) sent.push_back(e->connection.take_from_client());
    return sent;
}

}  // namespace fake_hdc
