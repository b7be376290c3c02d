#pragma once
// Server address texts: host and port in one text, split at the last ':'. A host that is
// a numeric address ("a.b.c.d", "[v6]") is connected to as it is; any other host is a
// name for the system resolver.

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quillet/hdc_error.hpp>

namespace quillet {

// One socket address to connect to.
struct Endpoint {
    sockaddr_storage address{};
    socklen_t size = 0;

    int family() const { return address.ss_family; }
    const sockaddr* data() const { return reinterpret_cast<const sockaddr*>(&address); }
    // 127.0.0.1 and this port.
    static Endpoint loopback(std::uint16_t port);
};
using Endpoints = std::vector<Endpoint>;

struct HostAndPort {
    std::string host;
    std::uint16_t port;
};
// Fails with "invalid socket address" (no ':') or "invalid port value".
Result<HostAndPort> split_host_port(std::string_view addr);

// The endpoint of a numeric host, else nothing: a host name.
std::optional<Endpoint> numeric_endpoint(const HostAndPort& target);

// The system resolver (getaddrinfo), in its order; blocking, so it runs on a worker.
Result<Endpoints> resolve_host(const HostAndPort& target);

// The error of a getaddrinfo failure with this code, in the resolver's own words.
HdcError lookup_failure(int code);

namespace seams {
using ResolveFunction = Result<Endpoints> (*)(const HostAndPort&);
// Replaces the system resolver for the whole process; nullptr restores it.
void set_resolver(ResolveFunction resolver);
}  // namespace seams

}  // namespace quillet
