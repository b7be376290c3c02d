// The yardstick: a plain blocking socket client doing "list targets" round trips.
// Usage: plain_client PORT [ROUNDS]; prints microseconds per round trip.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "blocking_io.hpp"

static std::string read_packet(int fd) {
    char header[4];
    if (!read_exact(fd, header, 4)) std::exit(1);
    std::uint32_t n;
    std::memcpy(&n, header, 4);
    std::string payload(ntohl(n), '\0');
    if (!read_exact(fd, payload.data(), payload.size())) std::exit(1);
    return payload;
}

static void write_packet(int fd, const std::string& payload) {
    std::string packet(4 + payload.size(), '\0');
    std::uint32_t n = htonl(static_cast<std::uint32_t>(payload.size()));
    std::memcpy(packet.data(), &n, 4);
    std::memcpy(packet.data() + 4, payload.data(), payload.size());
    if (!write_all(fd, packet.data(), packet.size())) std::exit(1);
}

int main(int argc, char** argv) {
    int port = std::atoi(argv[1]);
    int rounds = argc > 2 ? std::atoi(argv[2]) : 20000;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a)) return 1;
    std::string record = read_packet(fd);
    record.resize(44);
    std::memset(record.data() + 12, 0, 32);
    write_packet(fd, record);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        write_packet(fd, "list targets");
        read_packet(fd);
    }
    std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    std::printf("%.2f\n", spent.count() / rounds);
}
