#pragma once
// Server address texts: a numeric socket address is used as it is; any other text is a
// host name and a port, split at the last ':' and resolved by the system resolver.

#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quillet/error/hdc_error.hpp>

namespace quillet {

using Endpoints = std::vector<asio::ip::tcp::endpoint>;

struct HostAndPort {
    std::string host;
    std::uint16_t port;
};
// Fails with "invalid socket address" (no ':') or "invalid port value".
Result<HostAndPort> split_host_port(std::string_view addr);

// A host "a.b.c.d" or "[v6]" with its port, else nothing: a host name.
std::optional<asio::ip::tcp::endpoint> numeric_endpoint(const HostAndPort& target);

// The system resolver (getaddrinfo), in its order; blocking, so it runs on a worker.
Result<Endpoints> resolve_host(const HostAndPort& target);

namespace seams {
using ResolveFunction = Result<Endpoints> (*)(const HostAndPort&);
// Replaces the system resolver for the whole process; nullptr restores it.
void set_resolver(ResolveFunction resolver);
}  // namespace seams

}  // namespace quillet
