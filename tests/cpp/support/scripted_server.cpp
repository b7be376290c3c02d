#include "support/scripted_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

namespace quillet::test {

namespace {

using Clock = std::chrono::steady_clock;
using End = ConnectionPlan::End;

[[noreturn]] void broken(const char* what) { throw std::runtime_error(std::string("scripted server: ") + what); }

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

// One accepted connection, played by its plan.
class Played {
public:
    Played(int fd, const ConnectionPlan& plan) : fd_(fd), plan_(plan) {
        cut_ = std::min(plan.cut, plan.total());
        for (const auto& step : plan.steps) whole_ += step.bytes;
        if (plan.end == End::Close || plan.end == End::Stall) {
            // Everything up to the cut at once: the client finds it there whenever it reads,
            // so no deadline of the client can pass before the bytes are in.
            send_bytes(cut_);
            if (plan.end == End::Close)
                half_close();
            else
                stall_until_ = Clock::now() + plan.stall;
        } else {
            advance();
        }
    }
    ~Played() {
        if (fd_ >= 0) ::close(fd_);
    }

    int fd() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    std::string& received() { return received_; }
    std::optional<Clock::time_point> stall_until() const { return stall_until_; }

    // The client sent something or went away.
    void readable() {
        char buffer[65536];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            received_.append(buffer, static_cast<std::size_t>(n));
            if (plan_.end == End::Hold || plan_.end == End::Reset) advance();
            return;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        finish();  // the client closed or reset its side
    }
    void tick(Clock::time_point now) {
        if (stall_until_ && now >= *stall_until_) {
            stall_until_.reset();
            half_close();  // released: the end of the stream
        }
    }
    // The case is over; the client has closed its side, so the rest arrives at once.
    void drain() {
        while (open()) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) break;
            readable();
        }
    }

private:
    std::size_t client_packets() const {
        std::size_t count = 0, at = 0;
        while (received_.size() - at >= 4) {
            const auto* h = reinterpret_cast<const unsigned char*>(received_.data() + at);
            std::size_t n = std::size_t(h[0]) << 24 | std::size_t(h[1]) << 16 | std::size_t(h[2]) << 8 | h[3];
            if (received_.size() - at - 4 < n) break;
            at += 4 + n;
            ++count;
        }
        return count;
    }
    // Sends on through the script as far as the client's packets allow, then ends. At a
    // step's end, the client packets that follow the step come before the end, so that a
    // reset never races the client's own writes.
    void advance() {
        if (ended_) return;
        std::size_t start = 0, owed = 0;
        for (const auto& step : plan_.steps) {
            if (client_packets() < owed) return;
            const std::size_t end = start + step.bytes.size();
            send_bytes(std::min(end, cut_));
            if (end > cut_) break;  // the cut lies inside this step
            owed += static_cast<std::size_t>(step.client_packets_after);
            if (end == cut_) {
                if (client_packets() < owed) return;
                break;
            }
            start = end;
        }
        ended_ = true;
        if (plan_.end == End::Reset) {
            linger l{1, 0};
            ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            finish();
        }
    }
    void send_bytes(std::size_t until) {
        while (sent_ < until) {
            ssize_t n = ::send(fd_, whole_.data() + sent_, until - sent_, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // the client is gone; its close shows up as readable
            sent_ += static_cast<std::size_t>(n);
        }
    }
    void half_close() { ::shutdown(fd_, SHUT_WR); }
    void finish() {
        ::close(fd_);
        fd_ = -1;
    }

    int fd_;
    const ConnectionPlan& plan_;
    std::string whole_;
    std::size_t cut_ = 0;
    std::size_t sent_ = 0;
    bool ended_ = false;
    std::optional<Clock::time_point> stall_until_;
    std::string received_;
};

// The child: plays every case in turn and reports after each.
[[noreturn]] void serve(int listener, int control, int reports, const std::vector<std::vector<ConnectionPlan>>& cases) {
    for (const auto& plans : cases) {
        std::vector<std::unique_ptr<Played>> connections;
        for (bool over = false; !over;) {
            std::vector<pollfd> fds{{control, POLLIN, 0}, {listener, POLLIN, 0}};
            int timeout = -1;
            const auto now = Clock::now();
            for (auto& c : connections) {
                if (!c->open()) continue;
                fds.push_back({c->fd(), POLLIN, 0});
                if (auto until = c->stall_until()) {
                    auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
                    timeout = timeout < 0 ? static_cast<int>(std::max<long long>(left, 0))
                                          : std::min(timeout, static_cast<int>(std::max<long long>(left, 0)));
                }
            }
            if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) ::_exit(3);
            std::size_t slot = 2;
            for (auto& c : connections)
                if (c->open() && fds[slot++].revents) c->readable();
            for (auto& c : connections)
                if (c->open()) c->tick(Clock::now());
            if (fds[1].revents & POLLIN) {
                int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    // Every step leaves at once: a packet held back for an acknowledgement
                    // would be thrown away by a reset that follows it.
                    const int on = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    if (connections.size() < plans.size())
                        connections.push_back(std::make_unique<Played>(fd, plans[connections.size()]));
                    else
                        ::close(fd);  // not in the script
                }
            }
            if (fds[0].revents & POLLIN) {
                char next;
                if (::read(control, &next, 1) != 1) ::_exit(0);  // the test has gone
                over = true;
            }
        }
        std::string report;
        const auto count = static_cast<std::uint32_t>(connections.size());
        report.append(reinterpret_cast<const char*>(&count), sizeof count);
        for (auto& c : connections) {
            c->drain();
            const auto size = static_cast<std::uint32_t>(c->received().size());
            report.append(reinterpret_cast<const char*>(&size), sizeof size);
            report += c->received();
        }
        if (!write_all(reports, report.data(), report.size())) ::_exit(0);
    }
    char next;
    while (::read(control, &next, 1) == 1) {}
    ::_exit(0);
}

}  // namespace

std::size_t ConnectionPlan::total() const {
    std::size_t n = 0;
    for (const auto& step : steps) n += step.bytes.size();
    return n;
}

ScriptedServer::ScriptedServer(std::vector<std::vector<ConnectionPlan>> cases) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) || ::listen(listener, 64) ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length))
        broken("cannot listen");
    port_ = ntohs(a.sin_port);
    int control[2], reports[2];
    if (::pipe2(control, O_CLOEXEC) || ::pipe2(reports, O_CLOEXEC)) broken("no pipes");
    child_ = ::fork();
    if (child_ < 0) broken("cannot fork");
    if (child_ == 0) {
        ::close(control[1]);
        ::close(reports[0]);
        serve(listener, control[0], reports[1], cases);
    }
    ::close(listener);
    ::close(control[0]);
    ::close(reports[1]);
    control_ = control[1];
    reports_ = reports[0];
}

ScriptedServer::~ScriptedServer() {
    ::close(control_);
    ::close(reports_);
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {}
}

std::vector<std::string> ScriptedServer::finish_case() {
    const char next = 'n';
    if (!write_all(control_, &next, 1)) broken("the server has gone");
    std::uint32_t count = 0;
    if (!read_all(reports_, reinterpret_cast<char*>(&count), sizeof count)) broken("no report");
    std::vector<std::string> sent(count);
    for (auto& s : sent) {
        std::uint32_t size = 0;
        if (!read_all(reports_, reinterpret_cast<char*>(&size), sizeof size)) broken("short report");
        s.resize(size);
        if (!read_all(reports_, s.data(), size)) broken("short report");
    }
    return sent;
}

}  // namespace quillet::test
