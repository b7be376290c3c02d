/*
 * Turns an address text into socket endpoints. split_host_port cuts the text at the last ':' and
 * parses the port. numeric_endpoint builds an IPv4 or bracketed IPv6 endpoint directly, and
 * resolve_host hands any other host to getaddrinfo. seams::set_resolver can replace the resolver
 * for the whole process. It stores an atomic pointer with release that resolve_host loads with
 * acquire, so a replacement set on one thread is seen by lookups on another. Each endpoint built
 * here takes its port from the text, not from the resolver.
 */
#include "io/address.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

namespace quillet {

namespace {

// Any run of decimal digits whose value fits, leading zeros included.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    // An empty port text, as in "host:", is refused.
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // The check runs after each digit, so the value is refused as soon as it passes 65535. For
        // example, "65536" fails at its last digit, while "00080" gives 80.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

Endpoint ipv4(const in_addr& host, std::uint16_t port) {
    Endpoint e;
    // sockaddr_storage is large enough for either family, and size records how much of it holds
    // the address.
    auto* in = reinterpret_cast<sockaddr_in*>(&e.address);
    in->sin_family = AF_INET;
    // The port is stored in network byte order.
    in->sin_port = htons(port);
    in->sin_addr = host;
    e.size = sizeof(sockaddr_in);
    return e;
}

Endpoint ipv6(const in6_addr& host, std::uint32_t scope, std::uint16_t port) {
    Endpoint e;
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&e.address);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    in6->sin6_addr = host;
    // The scope id is kept so a link-local address stays tied to its interface. Numeric hosts pass
    // 0.
    in6->sin6_scope_id = scope;
    e.size = sizeof(sockaddr_in6);
    return e;
}

// The process's or the system's want of a descriptor, if a descriptor cannot be had now.
std::optional<int> no_descriptor_left() {
    // Opening a throwaway eventfd tests whether a descriptor can be had right now. It is closed at
    // once.
    const int probe = ::eventfd(0, EFD_CLOEXEC);
    if (probe >= 0) {
        ::close(probe);
        return std::nullopt;
    }
    // Only the per-process (EMFILE) and system-wide (ENFILE) limits count. Any other failure
    // leaves the lookup's own error in place.
    if (errno == EMFILE || errno == ENFILE) return errno;
    return std::nullopt;
}

Result<Endpoints> system_resolve(const HostAndPort& target) {
    addrinfo hints{};
    // No family is set, so both IPv4 and IPv6 results can come back. The service is null because
    // the port is filled in from the text.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(target.host.c_str(), nullptr, &hints, &found);
    // With EAI_SYSTEM the cause is in errno.
    if (rc == EAI_SYSTEM) return fail(HdcError::os(errno));
    if (rc != 0) {
        // A resolver that could open none of its files (the hosts file, a socket to the name
        // server) says it does not know the name; the cause is the missing descriptor. Asked
        // only after a failure, so a lookup that succeeds pays nothing.
        if (auto error = no_descriptor_left()) return fail(HdcError::os(*error));
        return fail(lookup_failure(rc));
    }
    // From here on, the result list is freed on every return.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
    Endpoints endpoints;
    // Results of other families are skipped, and the resolver's order is kept.
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET)
            endpoints.push_back(ipv4(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, target.port));
        else if (a->ai_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<sockaddr_in6*>(a->ai_addr);
            endpoints.push_back(ipv6(in6->sin6_addr, in6->sin6_scope_id, target.port));
        }
    }
    return endpoints;
}

std::atomic<seams::ResolveFunction> resolver{nullptr};

}  // namespace

// INADDR_LOOPBACK is in host order, hence the htonl.
Endpoint Endpoint::loopback(std::uint16_t port) { return ipv4(in_addr{htonl(INADDR_LOOPBACK)}, port); }

Result<HostAndPort> split_host_port(std::string_view addr) {
    // Splitting at the last ':' keeps the colons of a bracketed IPv6 host, so "[::1]:5000" splits
    // into "[::1]" and 5000.
    std::size_t colon = addr.rfind(':');
    if (colon == std::string_view::npos) return fail(HdcError::io("invalid socket address"));
    auto port = parse_port(addr.substr(colon + 1));
    if (!port) return fail(HdcError::io("invalid port value"));
    return HostAndPort{std::string(addr.substr(0, colon)), *port};
}

std::optional<Endpoint> numeric_endpoint(const HostAndPort& target) {
    const std::string& host = target.host;
    // Brackets mark an IPv6 literal. If the text between them does not parse, the host is left to
    // the resolver as a name.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        in6_addr v6;
        if (::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) != 1) return std::nullopt;
        return ipv6(v6, 0, target.port);
    }
    in_addr v4;
    // Any host that is not a dotted IPv4 address, an empty host included, is left to the resolver.
    if (::inet_pton(AF_INET, host.c_str(), &v4) != 1) return std::nullopt;
    return ipv4(v4, target.port);
}

Result<Endpoints> resolve_host(const HostAndPort& target) {
    // A replacement, when set, takes the place of getaddrinfo entirely.
    auto replaced = resolver.load(std::memory_order_acquire);
    return replaced ? replaced(target) : system_resolve(target);
}

HdcError lookup_failure(int code) {
    return HdcError::io(std::string("failed to lookup address information: ") + ::gai_strerror(code));
}

void seams::set_resolver(ResolveFunction replacement) { resolver.store(replacement, std::memory_order_release); }

}  // namespace quillet
