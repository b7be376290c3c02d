#pragma once
// Runs part of a test in a forked child process: for what must not reach the test process
// (a descriptor limit) or is about what a child inherits. The child runs `body` and ends
// with its value as exit status through _exit, so nothing of the parent (the test
// framework included) runs its destructors or exit handlers there; whatever the child
// finds wrong it says on stderr, where the test's output shows it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace quillet::test {

// How the child ended: "exited with N", "killed by signal N", or "still running after
// N ms" (then it is killed).
template <class Body> std::string child_outcome(Body body, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t child = ::fork();
    if (child < 0) return "fork failed";
    if (child == 0) ::_exit(body());
    const auto until = std::chrono::steady_clock::now() + bound;
    int status = 0;
    for (pid_t ended; (ended = ::waitpid(child, &status, WNOHANG)) != child;) {
        if (ended < 0 && errno != EINTR) return "lost the child";
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return "still running after " + std::to_string(bound.count()) + " ms";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    return "killed by signal " + std::to_string(WTERMSIG(status));
}

}  // namespace quillet::test
