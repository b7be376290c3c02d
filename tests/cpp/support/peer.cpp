/*
 * Runs the Python peer script as a child process over two pipes. The constructor sends one line of
 * scenario JSON and waits for "PORT <n>". Later queries write one command line and parse the
 * answer: a "CONNS n" head, n "CONN" lines and "END", turned into a PeerReport. All reads go
 * through buffer_, which keeps bytes that arrive after a line for the next read. stop sends
 * "quit", closes the write end, reaps the child (killing it after 5 s) and closes the read end.
 * Packet framing and hex helpers for the tests sit alongside.
 */
#include "support/peer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

// Passed to posix_spawnp so the peer inherits the test's environment.
extern char** environ;

#ifndef QUILLET_PEER_SCRIPT
// The interpreter resolves this path against the working directory unless the build defines
// another.
#define QUILLET_PEER_SCRIPT "fake_server/hdc_peer.py"
#endif

namespace quillet::test {
namespace {

// Time allowed on top of a command's own timeout before the peer is taken
// to be stuck.
constexpr double kSlackSeconds = 30;

// Every harness failure is a std::runtime_error prefixed "peer: ".
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("peer: " + what); }

// Reads errno at the call, so callers that close descriptors first save and restore it.
[[noreturn]] void fail_errno(const std::string& what) { fail(what + ": " + std::strerror(errno)); }

// Writing to a peer that has died would raise SIGPIPE and kill the test
// process; block it for the write and swallow one we caused.
bool write_all_nosigpipe(int fd, std::string_view data) {
    sigset_t pipe_set, old_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // Records whether a SIGPIPE was already pending, so a signal this write did not cause is never
    // consumed.
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);

    bool ok = true;
    // Loops over short writes until every byte is written.
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    // sigtimedwait with a zero timeout takes the pending SIGPIPE without blocking. It must be
    // taken before the old mask is restored, or it would be delivered then.
    if (!ok && errno == EPIPE && !was_pending) {
        const timespec zero{0, 0};
        while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {}
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    return ok;
}

// Looks only at the first "family" key, skips spaces, tabs, newlines and colons after it, and is
// true only if the value is exactly the string "ipv6".
bool scenario_is_ipv6(std::string_view json) {
    // Enough of a JSON scan for the one key the harness itself needs.
    std::size_t at = json.find("\"family\"");
    if (at == std::string_view::npos) return false;
    at += 8;
    while (at < json.size() &&
           (json[at] == ' ' || json[at] == ':' || json[at] == '\t' || json[at] == '\n' || json[at] == '\r'))
        ++at;
    return json.substr(at, 6) == "\"ipv6\"";
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Runs of spaces produce no empty words: "a  b" gives {"a", "b"}.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < line.size()) {
        std::size_t end = line.find(' ', pos);
        if (end == std::string_view::npos) end = line.size();
        if (end > pos) words.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    return words;
}

// Negative seconds become 0. std::to_string prints six decimals, so 5 becomes "5.000000".
std::string seconds_arg(double seconds) {
    if (seconds < 0) seconds = 0;
    return std::to_string(seconds);
}

}  // namespace

Peer::Peer(std::string scenario_json) : ipv6_(scenario_is_ipv6(scenario_json)) {
    // Raw newlines can only be whitespace in valid JSON, so turning them into spaces keeps the
    // scenario's meaning.
    for (char& c : scenario_json)
        if (c == '\n' || c == '\r') c = ' ';  // the peer reads exactly one line

    int in_pipe[2], out_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) fail_errno("pipe");
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        // The close calls may overwrite errno, so it is saved for the message.
        int saved = errno;
        ::close(in_pipe[0]);
        ::close(in_pipe[1]);
        errno = saved;
        fail_errno("pipe");
    }

    // dup2 clears close-on-exec on the child's copies only, so the parent
    // ends stay private to this process.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);

    // QUILLET_PEER_PYTHON picks the interpreter. When it is unset or empty, "python3" is looked up
    // on PATH.
    const char* python = std::getenv("QUILLET_PEER_PYTHON");
    if (python == nullptr || *python == '\0') python = "python3";
    std::string python_arg = python;
    std::string script_arg = QUILLET_PEER_SCRIPT;
    // argv needs mutable char*, hence the std::string copies.
    char* argv[] = {python_arg.data(), script_arg.data(), nullptr};

    pid_t pid = -1;
    // posix_spawnp returns its error number instead of setting errno, which is why errno is set
    // from rc below.
    int rc = ::posix_spawnp(&pid, python, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    if (rc != 0) {
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        errno = rc;
        fail_errno("cannot spawn python3");
    }
    // The fields are set only after a successful spawn, so stop in the catch below releases
    // exactly what exists.
    pid_ = pid;
    to_peer_ = in_pipe[1];
    from_peer_ = out_pipe[0];

    try {
        write_line(scenario_json);
        std::string line = read_line(kSlackSeconds);
        if (line.rfind("PORT ", 0) != 0) fail("did not start: " + line);
        // A non-numeric port makes std::stoi throw, which the catch also handles.
        int port = std::stoi(line.substr(5));
        if (port <= 0 || port > 65535) fail("bad port line: " + line);
        port_ = static_cast<std::uint16_t>(port);
    } catch (...) {
        // A throwing constructor runs no destructor, so the child and pipes are released here.
        stop();
        throw;
    }
}

Peer::~Peer() { stop(); }

// Each resource is marked released (-1) after it is freed, so calling stop again does nothing. The
// read end is closed only after the child is reaped.
void Peer::stop() noexcept {
    if (to_peer_ >= 0) {
        write_all_nosigpipe(to_peer_, "quit\n");
        ::close(to_peer_);
        to_peer_ = -1;
    }
    if (pid_ > 0) {
        using clock = std::chrono::steady_clock;
        const auto deadline = clock::now() + std::chrono::seconds(5);
        bool reaped = false;
        while (!reaped) {
            int status = 0;
            pid_t r = ::waitpid(pid_, &status, WNOHANG);
            // Any waitpid error other than EINTR also ends the wait, since the child can no longer
            // be reaped.
            if (r == pid_ || (r < 0 && errno != EINTR)) {
                reaped = true;
                break;
            }
            // Polls every 5 ms for up to 5 s before escalating to SIGKILL.
            if (clock::now() >= deadline) break;
            ::usleep(5000);
        }
        if (!reaped) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            // Blocks until the killed child is reaped, retrying on EINTR.
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        }
        pid_ = -1;
    }
    if (from_peer_ >= 0) {
        ::close(from_peer_);
        from_peer_ = -1;
    }
}

std::string Peer::addr() const {
    return (ipv6_ ? std::string("[::1]:") : std::string("127.0.0.1:")) + std::to_string(port_);
}

void Peer::write_line(std::string_view line) {
    // Fails once stop has closed the write end.
    if (to_peer_ < 0) fail("already shut down");
    std::string data(line);
    data.push_back('\n');
    if (!write_all_nosigpipe(to_peer_, data)) fail_errno("write to peer");
}

std::string Peer::read_line(double timeout_seconds) {
    using clock = std::chrono::steady_clock;
    // One deadline covers the whole call, however many reads it takes.
    const auto deadline =
        clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(timeout_seconds));
    // Only bytes appended since the last search are scanned for '\n'.
    std::size_t scanned = 0;
    std::size_t end;
    // Reports carry every received byte as hex, so only search new data.
    while ((end = buffer_.find('\n', scanned)) == std::string::npos) {
        scanned = buffer_.size();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0) fail("no answer in time");
        pollfd pfd{from_peer_, POLLIN, 0};
        // duration_cast truncates, so 1 ms is added: with 1.5 ms left, the cast gives 1 and poll
        // waits 2. The cap keeps the value within int.
        int r = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30)));
        if (r < 0) {
            if (errno == EINTR) continue;
            fail_errno("poll");
        }
        // A poll timeout loops back to the deadline check above.
        if (r == 0) continue;
        char chunk[65536];
        ssize_t n = ::read(from_peer_, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            fail_errno("read from peer");
        }
        // End of file before a newline means the child closed its output.
        if (n == 0) fail("exited unexpectedly");
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    std::string line = buffer_.substr(0, end);
    // The line and its newline are removed; any following bytes stay for the next call.
    buffer_.erase(0, end + 1);
    return line;
}

PeerReport Peer::command(const std::string& line, double timeout_seconds) {
    write_line(line);
    // Each line read gets the whole budget, the timeout plus 30 s of slack, so a full report may
    // take longer than it. For example, wait_closed with 5 s allows 35 s per line.
    const double budget = (timeout_seconds > 0 ? timeout_seconds : 0) + kSlackSeconds;
    std::string head = read_line(budget);
    // Any other head is taken as the peer's error text.
    if (head.rfind("CONNS ", 0) != 0) fail("error: " + head);
    const std::size_t count = std::stoul(head.substr(6));
    PeerReport report;
    report.connections.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string text = read_line(budget);
        auto w = split_words(text);
        // Each line has six words; the second is not read.
        if (w.size() != 6 || w[0] != "CONN") fail("bad report line: " + text.substr(0, 200));
        PeerConnection conn;
        conn.closed = w[2] == "1";
        // "-" means the connection is not closed, stored as -1.
        conn.closed_at = w[3] == "-" ? -1.0 : std::stod(std::string(w[3]));
        conn.script_done = w[4] == "1";
        // "-" stands for no received bytes, leaving `received` empty.
        if (w[5] != "-") conn.received = unhex(w[5]);
        report.connections.push_back(std::move(conn));
    }
    std::string end = read_line(budget);
    if (end != "END") fail("bad report end: " + end);
    return report;
}

// With a zero timeout only the slack bounds the wait.
PeerReport Peer::report() { return command("report", 0); }

PeerReport Peer::wait_closed(std::size_t index, double timeout_seconds) {
    // The same timeout goes to the peer inside the command and into the read budget.
    return command("wait_closed " + std::to_string(index) + " " + seconds_arg(timeout_seconds), timeout_seconds);
}

PeerReport Peer::wait_accepted(std::size_t count, double timeout_seconds) {
    return command("wait_accepted " + std::to_string(count) + " " + seconds_arg(timeout_seconds), timeout_seconds);
}

std::string frame(std::string_view payload) {
    // The length becomes 4 big-endian bytes before the payload: "abc" becomes 00 00 00 03 followed
    // by "abc".
    const auto n = static_cast<std::uint32_t>(payload.size());
    std::string out;
    out.reserve(4 + payload.size());
    out.push_back(static_cast<char>((n >> 24) & 0xff));
    out.push_back(static_cast<char>((n >> 16) & 0xff));
    out.push_back(static_cast<char>((n >> 8) & 0xff));
    out.push_back(static_cast<char>(n & 0xff));
    out.append(payload);
    return out;
}

std::vector<std::string> split_packets(std::string_view stream) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    // The loop stops at a partial header or a partial body. Given 00 00 00 02 'a' 'b' 00 00, it
    // returns {"ab"} and drops the last two bytes.
    while (stream.size() - pos >= 4) {
        auto byte = [&](std::size_t i) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(stream[pos + i]));
        };
        const std::uint64_t n = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
        // The loop condition guarantees at least 4 bytes remain, so this subtraction cannot wrap.
        if (stream.size() - pos - 4 < n) break;
        out.emplace_back(stream.substr(pos + 4, n));
        pos += 4 + n;
    }
    return out;
}

std::string unhex(std::string_view hex) {
    // Every byte takes two digits, so an odd length cannot decode.
    if (hex.size() % 2 != 0) fail("odd hex length");
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
        if (hi < 0 || lo < 0) fail("bad hex digit");
        // The high digit fills the upper four bits: "0aFF" gives the bytes 0x0A and 0xFF.
        out.push_back(static_cast<char>((hi << 4) | lo));
    }
    return out;
}

}  // namespace quillet::test
