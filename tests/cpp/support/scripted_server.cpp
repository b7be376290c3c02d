#include "support/scripted_server.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "native/failure.hpp"
#include "native/server.hpp"

namespace quillet::test {

namespace {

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

// The child: plays every case in turn and reports after each.
[[noreturn]] void serve(const fake_hdc::Listener& listener, int control, int reports,
                        const std::vector<std::vector<ConnectionPlan>>& cases) {
    try {
        for (const auto& plans : cases) {
            fake_hdc::Server server(listener, fake_hdc::play_in_order(plans));
            server.run(control);
            char next;
            if (::read(control, &next, 1) != 1) ::_exit(0);  // the test has gone
            std::string report;
            const auto sent = server.finish();
            const auto count = static_cast<std::uint32_t>(sent.size());
            report.append(reinterpret_cast<const char*>(&count), sizeof count);
            for (const auto& s : sent) {
                const auto size = static_cast<std::uint32_t>(s.size());
                report.append(reinterpret_cast<const char*>(&size), sizeof size);
                report += s;
            }
            if (!write_all(reports, report.data(), report.size())) ::_exit(0);
        }
    } catch (const fake_hdc::Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        ::_exit(3);
    }
    char next;
    while (::read(control, &next, 1) == 1) {}
    ::_exit(0);
}

}  // namespace

ScriptedServer::ScriptedServer(std::vector<std::vector<ConnectionPlan>> cases) {
    std::optional<fake_hdc::Listener> listener;
    try {
        listener.emplace(64, fake_hdc::Listener::Waits::Never);
    } catch (const fake_hdc::Failure& failure) {
        broken(failure.what());
    }
    port_ = listener->port();
    int control[2], reports[2];
    if (::pipe2(control, O_CLOEXEC) || ::pipe2(reports, O_CLOEXEC)) broken("no pipes");
    child_ = ::fork();
    if (child_ < 0) broken("cannot fork");
    if (child_ == 0) {
        ::close(control[1]);
        ::close(reports[0]);
        serve(*listener, control[0], reports[1], cases);
    }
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
