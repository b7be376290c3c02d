#pragma once
// The fake server's listening socket on loopback (127.0.0.1, or ::1), on a port the kernel
// picks. It is separate from the server that accepts on it, so that one listener can
// serve many runs of the server: the fuzz target binds one for its whole process, since
// the server closes first and each connection leaves a TIME_WAIT on the listener's port.

#include <cstdint>
#include <string>

namespace fake_hdc {

class Listener {
public:
    enum class Waits {
        Never,   // for a poll loop: accept() returns at once, and so do the connections' calls
        Always,  // for a thread per connection: accept() waits, and so do the connections' calls
    };
    enum class Family { Ipv4, Ipv6 };
    Listener(int backlog, Waits waits, Family family = Family::Ipv4);  // throws Failure
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int fd() const { return fd_; }
    std::uint16_t port() const { return port_; }
    // "127.0.0.1:PORT" or "[::1]:PORT".
    std::string addr() const;

    // A new connection, closed on exec; -1 when none waits or the client has gone. Throws
    // Failure when the process is out of descriptors or memory.
    int accept() const;

private:
    int flags_;  // of the sockets
    Family family_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace fake_hdc
