/*
 * Runs the fake server in a forked child and talks to it over two pipes: the test writes a
 * fixed-size Request on the control pipe and reads a report back on the reports pipe. The
 * constructor binds the listener before forking, so both processes share the port and the socket.
 * The child plays each plan in turn and leaves a case only on FINISH_CASE. ask() decodes exactly
 * the layout encoded() writes. Closing the pipes in the destructor makes the child's read fail, so
 * it exits and can be reaped.
 */
#include "support/scripted_server.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "native/failure.hpp"

namespace quillet::test {

namespace {

[[noreturn]] void broken(const char* what) { throw std::runtime_error(std::string("scripted server: ") + what); }

// Loops over short writes and retries on EINTR; a zero or failed write returns false, which
// callers take as the other side being gone.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A read of 0 (end of file) returns false, so a closed peer shows as a failure rather than a
// partly filled buffer.
bool read_all(int fd, char* data, std::size_t size) {
    while (size) {
        ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Bytes are copied in host layout, which is safe to rely on because the child is a fork of the
// same process image.
template <class T> void append(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}
// Throws if the reports pipe ends before `sizeof(T)` bytes arrive.
template <class T> T take(int fd) {
    T value{};
    if (!read_all(fd, reinterpret_cast<char*>(&value), sizeof value)) broken("no answer");
    return value;
}

// One request of the test: what it asks for, of which connection or how many, within how long.
struct Request {
    char what;  // REPORT, WAIT_CLOSED, WAIT_ACCEPTED or FINISH_CASE
    // The connection index for WAIT_CLOSED, or the connection count for WAIT_ACCEPTED.
    std::uint32_t n;
    // The limit of the wait; REPORT and FINISH_CASE send 0.
    std::int64_t bound_ms;
};
constexpr char REPORT = 'r', WAIT_CLOSED = 'c', WAIT_ACCEPTED = 'a', FINISH_CASE = 'f';

// A report on the pipe: the count, then for each connection its flags, the size of what
// the client sent and those bytes.
std::string encoded(const std::vector<ConnectionReport>& report) {
    std::string out;
    append(out, static_cast<std::uint32_t>(report.size()));
    for (const auto& c : report) {
        // Bit 0 means open and bit 1 means closed by the client, so a connection the client closed
        // is sent as 2.
        append(out, static_cast<std::uint8_t>((c.open ? 1 : 0) | (c.closed_by_client ? 2 : 0)));
        append(out, static_cast<std::uint32_t>(c.sent.size()));
        out += c.sent;
    }
    return out;
}

// Closes every descriptor from `first` to `last`; a kernel without close_range has them
// closed one by one, as far as a test process opens them.
void close_between(unsigned first, unsigned last) {
    // If close_range fails, the fallback stops at 4095, because a `last` of ~0u would otherwise
    // make `fd <= last` never false.
    if (first > last || ::close_range(first, last, 0) == 0) return;
    for (unsigned fd = first; fd <= std::min(last, 4095u); ++fd) ::close(fd);
}

// The child keeps its own descriptors and the standard ones: a copy of a test's socket
// here would keep that socket open after the test closed it.
void close_all_but(std::vector<int> kept) {
    // Sorting lets the gaps between kept descriptors be closed in one pass. For kept {5,3,8}, it
    // closes nothing below 3, then 4, then 6–7, then 9 upward.
    std::ranges::sort(kept);
    unsigned from = 3;
    for (int fd : kept) {
        // Descriptors 0–2 are never closed, and a kept descriptor below `from` is skipped.
        if (static_cast<unsigned>(fd) < from) continue;
        close_between(from, static_cast<unsigned>(fd) - 1);
        from = static_cast<unsigned>(fd) + 1;
    }
    close_between(from, ~0u);
}

// The child: plays every case in turn, answering the test's requests.
[[noreturn]] void serve(const fake_hdc::Listener& listener, int control, int reports,
                        const std::vector<ServerPlan>& cases) {
    const auto answer = [reports](const std::string& bytes) {
        if (!write_all(reports, bytes.data(), bytes.size())) ::_exit(0);  // the test has gone
    };
    try {
        for (const auto& plan : cases) {
            fake_hdc::Server server(listener, fake_hdc::play(plan));
            for (;;) {
                // Plays the case until something can be read on the control pipe; the request is
                // read below.
                server.run(control);
                Request request;
                // The test closed its end of the control pipe, in the destructor, so the child
                // exits quietly.
                if (!read_all(control, reinterpret_cast<char*>(&request), sizeof request)) ::_exit(0);
                if (request.what == FINISH_CASE) {
                    std::vector<ConnectionReport> sent;
                    for (auto& s : server.finish()) sent.push_back({std::move(s)});
                    answer(encoded(sent));
                    break;
                }
                const auto until = fake_hdc::Clock::now() + std::chrono::milliseconds(request.bound_ms);
                // The index is checked against played() before connection() is called; a REPORT
                // request does no waiting and is answered at once.
                if (request.what == WAIT_CLOSED)
                    server.run_until(
                        [&] { return request.n < server.played() && !server.connection(request.n).open(); }, until);
                else if (request.what == WAIT_ACCEPTED)
                    server.run_until([&] { return server.played() >= request.n; }, until);
                answer(encoded(server.report()));
            }
        }
    } catch (const fake_hdc::Failure& failure) {
        // The parent then sees "no answer" or "the server has gone" on its next request.
        std::fprintf(stderr, "%s\n", failure.what());
        ::_exit(3);
    }
    // After the last case, every further request gets an empty report until the test closes the
    // pipe.
    Request request;
    while (read_all(control, reinterpret_cast<char*>(&request), sizeof request)) answer(encoded({}));
    ::_exit(0);
}

// Moved, not copied: a plan may hold a long output.
std::vector<ServerPlan> one_case(ServerPlan plan) {
    std::vector<ServerPlan> cases;
    cases.push_back(std::move(plan));
    return cases;
}

}  // namespace

ScriptedServer::ScriptedServer(ServerPlan plan, Family family) : ScriptedServer(one_case(std::move(plan)), family) {}

ScriptedServer::ScriptedServer(std::vector<ServerPlan> cases) : ScriptedServer(std::move(cases), Family::Ipv4) {}

ScriptedServer::ScriptedServer(std::vector<ServerPlan> cases, Family family) {
    std::optional<fake_hdc::Listener> listener;
    try {
        // Binding in the parent lets port_ and addr_ be known before the fork, and the child
        // inherits the socket.
        listener.emplace(64, fake_hdc::Listener::Waits::Never, family);
    } catch (const fake_hdc::Failure& failure) {
        broken(failure.what());
    }
    port_ = listener->port();
    addr_ = listener->addr();
    int control[2], reports[2];
    if (::pipe2(control, O_CLOEXEC)) broken("no pipes");
    if (::pipe2(reports, O_CLOEXEC)) {
        ::close(control[0]);
        ::close(control[1]);
        broken("no pipes");
    }
    std::fflush(nullptr);  // nothing buffered is written twice
    child_ = ::fork();
    if (child_ < 0) broken("cannot fork");
    if (child_ == 0) {
        // The child keeps only the listener, the read end of control and the write end of reports.
        close_all_but({listener->fd(), control[0], reports[1]});
        serve(*listener, control[0], reports[1], cases);
    }
    ::close(control[0]);
    ::close(reports[1]);
    // Each side closes the other's ends, so each sees end of file once the other side's process
    // exits.
    control_ = control[1];
    reports_ = reports[0];
}

ScriptedServer::~ScriptedServer() {
    ::close(control_);
    ::close(reports_);
    int status = 0;
    // Closing control above is what makes the child's read fail and exit; waitpid is retried on
    // EINTR.
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {}
}

ScriptedServer::Report ScriptedServer::ask(char what, std::size_t n, std::chrono::milliseconds bound) {
    const Request request{what, static_cast<std::uint32_t>(n), bound.count()};
    if (!write_all(control_, reinterpret_cast<const char*>(&request), sizeof request)) broken("the server has gone");
    // The report is sized from the count and then filled one connection at a time.
    Report report(take<std::uint32_t>(reports_));
    for (auto& c : report) {
        const auto flags = take<std::uint8_t>(reports_);
        c.open = flags & 1;
        c.closed_by_client = flags & 2;
        c.sent.resize(take<std::uint32_t>(reports_));
        if (!read_all(reports_, c.sent.data(), c.sent.size())) broken("short report");
    }
    return report;
}

ScriptedServer::Report ScriptedServer::report() { return ask(REPORT, 0, {}); }

ScriptedServer::Report ScriptedServer::wait_closed(std::size_t index, std::chrono::milliseconds bound) {
    return ask(WAIT_CLOSED, index, bound);
}

ScriptedServer::Report ScriptedServer::wait_accepted(std::size_t count, std::chrono::milliseconds bound) {
    return ask(WAIT_ACCEPTED, count, bound);
}

std::vector<std::string> ScriptedServer::finish_case() {
    std::vector<std::string> sent;
    for (auto& c : ask(FINISH_CASE, 0, {})) sent.push_back(std::move(c.sent));
    return sent;
}

}  // namespace quillet::test
