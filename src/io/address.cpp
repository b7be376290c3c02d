#include <quillet/io/address.hpp>

#include <arpa/inet.h>
#include <netdb.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include <quillet/io/system_error.hpp>

namespace quillet {

namespace {

// Any run of decimal digits whose value fits, leading zeros included.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

Result<Endpoints> system_resolve(const HostAndPort& target);
std::atomic<seams::ResolveFunction> resolver{nullptr};

}  // namespace

std::optional<asio::ip::tcp::endpoint> numeric_endpoint(const HostAndPort& target) {
    const std::string& host = target.host;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        in6_addr v6;
        if (::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) != 1) return std::nullopt;
        asio::ip::address_v6::bytes_type bytes;
        std::memcpy(bytes.data(), &v6, bytes.size());
        return asio::ip::tcp::endpoint(asio::ip::address_v6(bytes), target.port);
    }
    in_addr v4;
    if (::inet_pton(AF_INET, host.c_str(), &v4) != 1) return std::nullopt;
    return asio::ip::tcp::endpoint(asio::ip::address_v4(ntohl(v4.s_addr)), target.port);
}

Result<HostAndPort> split_host_port(std::string_view addr) {
    std::size_t colon = addr.rfind(':');
    if (colon == std::string_view::npos) return fail(HdcError::io("invalid socket address"));
    auto port = parse_port(addr.substr(colon + 1));
    if (!port) return fail(HdcError::io("invalid port value"));
    return HostAndPort{std::string(addr.substr(0, colon)), *port};
}

Result<Endpoints> resolve_host(const HostAndPort& target) {
    auto replaced = resolver.load(std::memory_order_acquire);
    return replaced ? replaced(target) : system_resolve(target);
}

void seams::set_resolver(ResolveFunction replacement) { resolver.store(replacement, std::memory_order_release); }

namespace {

Result<Endpoints> system_resolve(const HostAndPort& target) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(target.host.c_str(), nullptr, &hints, &found);
    if (rc == EAI_SYSTEM) return fail(from_errno(errno));
    if (rc != 0) return fail(HdcError::io(std::string("failed to lookup address information: ") + ::gai_strerror(rc)));
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
    Endpoints endpoints;
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            auto* sin = reinterpret_cast<sockaddr_in*>(a->ai_addr);
            endpoints.emplace_back(asio::ip::address_v4(ntohl(sin->sin_addr.s_addr)), target.port);
        } else if (a->ai_family == AF_INET6) {
            auto* sin6 = reinterpret_cast<sockaddr_in6*>(a->ai_addr);
            asio::ip::address_v6::bytes_type bytes;
            std::memcpy(bytes.data(), &sin6->sin6_addr, bytes.size());
            endpoints.emplace_back(asio::ip::address_v6(bytes, sin6->sin6_scope_id), target.port);
        }
    }
    return endpoints;
}

}  // namespace

}  // namespace quillet
