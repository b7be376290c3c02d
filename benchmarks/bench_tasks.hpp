#pragma once
// The measurements every native client runs, written once over an adapter. Each task
// prints one JSON object on stdout; the Python clients' bench_client.py prints the same.
//   rtt PORT WARMUP COUNT           "list targets" round trips: {"us", "cpu_us"} per trip
//   connect PORT WARMUP COUNT       connect + handshake + close: {"per_s", "cpu_us"}
//   bulk PORT WARMUP REPEATS TOTAL PACKET
//                                   "shell bulk TOTAL PACKET": {"mb_s", "faults" per output,
//                                   "peak": high-water mark of resident memory ÷ TOTAL}
//   idle PORT COUNT                 COUNT connected clients: {"kib", "fds"} per client
// Warm-up runs are not measured; counts are fixed, so that two runs differing only in
// COUNT (or REPEATS) differ only in the measured work.
//
// An Adapter provides: `Client`; `std::optional<Client> connect(std::uint16_t port)`;
// `bool list_targets(Client&)`; `std::optional<std::size_t> shell(Client&, std::string_view)`,
// which keeps the output alive until `void release()`.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "process_stats.hpp"

namespace bench {

inline int task_failed(const char* what) {
    std::fprintf(stderr, "benchmark task failed: %s\n", what);
    return 1;
}

template <class Adapter>
int round_trips(Adapter& adapter, std::uint16_t port, std::uint64_t warmup, std::uint64_t count) {
    auto client = adapter.connect(port);
    if (!client) return task_failed("connect");
    for (std::uint64_t i = 0; i < warmup; ++i)
        if (!adapter.list_targets(*client)) return task_failed("list targets");
    const double wall = wall_seconds(), cpu = cpu_seconds();
    for (std::uint64_t i = 0; i < count; ++i)
        if (!adapter.list_targets(*client)) return task_failed("list targets");
    std::printf("{\"us\": %.4f, \"cpu_us\": %.4f}\n", (wall_seconds() - wall) * 1e6 / double(count),
                (cpu_seconds() - cpu) * 1e6 / double(count));
    return 0;
}

template <class Adapter>
int connect_cycles(Adapter& adapter, std::uint16_t port, std::uint64_t warmup, std::uint64_t count) {
    for (std::uint64_t i = 0; i < warmup; ++i)
        if (!adapter.connect(port)) return task_failed("connect");
    const double wall = wall_seconds(), cpu = cpu_seconds();
    for (std::uint64_t i = 0; i < count; ++i)
        if (!adapter.connect(port)) return task_failed("connect");
    const double spent = wall_seconds() - wall;
    std::printf("{\"per_s\": %.2f, \"cpu_us\": %.4f}\n", double(count) / spent,
                (cpu_seconds() - cpu) * 1e6 / double(count));
    return 0;
}

template <class Adapter>
int bulk_outputs(Adapter& adapter, std::uint16_t port, std::uint64_t warmup, std::uint64_t repeats,
                 std::uint64_t total, std::uint64_t packet) {
    const std::string command = "bulk " + std::to_string(total) + " " + std::to_string(packet);
    auto client = adapter.connect(port);
    if (!client) return task_failed("connect");
    for (std::uint64_t i = 0; i < warmup; ++i) {
        if (adapter.shell(*client, command) != total) return task_failed("shell");
        adapter.release();
    }
    double spent = 0, peak = 0;
    long faults = 0;
    PeakGrowth growth;
    for (std::uint64_t i = 0; i < repeats; ++i) {
        growth.start();
        const long faults_before = minor_faults();
        const double wall = wall_seconds();
        auto size = adapter.shell(*client, command);
        spent += wall_seconds() - wall;
        faults += minor_faults() - faults_before;
        if (size != total) return task_failed("shell");
        peak = std::max(peak, double(growth.bytes()) / double(total));
        adapter.release();
    }
    std::printf("{\"mb_s\": %.3f, \"faults\": %.1f, \"peak\": %.4f}\n", double(total * repeats) / spent / 1e6,
                double(faults) / double(repeats), peak);
    return 0;
}

template <class Adapter>
int idle_clients(Adapter& adapter, std::uint16_t port, std::uint64_t count) {
    std::vector<typename Adapter::Client> clients;
    clients.reserve(count + 1);
    auto first = adapter.connect(port);  // the first one also warms the allocator
    if (!first) return task_failed("connect");
    clients.push_back(std::move(*first));
    // Descriptors first: listing them allocates, and those pages must not count.
    const int descriptors = open_descriptors();
    const std::size_t resident = resident_bytes();
    for (std::uint64_t i = 0; i < count; ++i) {
        auto client = adapter.connect(port);
        if (!client) return task_failed("connect");
        clients.push_back(std::move(*client));
    }
    const double kib = double(resident_bytes() - resident) / 1024.0 / double(count);
    std::printf("{\"kib\": %.3f, \"fds\": %.3f}\n", kib, double(open_descriptors() - descriptors) / double(count));
    return 0;
}

inline std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value;
    auto end = text.data() + text.size();
    auto parsed = std::from_chars(text.data(), end, value);
    if (parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
    return value;
}

// args: TASK PORT NUMBERS...
template <class Adapter>
int run_task(Adapter& adapter, std::span<char* const> args) {
    std::vector<std::uint64_t> n;
    for (std::size_t i = 1; i < args.size(); ++i) {
        auto value = number(args[i]);
        if (!value) return task_failed("arguments are numbers");
        n.push_back(*value);
    }
    const std::string_view task = args.empty() ? "" : args[0];
    const std::size_t given = n.size();
    if (given >= 1 && n[0] > 65535) return task_failed("port");
    const auto port = given ? static_cast<std::uint16_t>(n[0]) : std::uint16_t{0};
    if (task == "rtt" && given == 3 && n[2]) return round_trips(adapter, port, n[1], n[2]);
    if (task == "connect" && given == 3 && n[2]) return connect_cycles(adapter, port, n[1], n[2]);
    if (task == "bulk" && given == 5 && n[2] && n[3] && n[4]) return bulk_outputs(adapter, port, n[1], n[2], n[3], n[4]);
    if (task == "idle" && given == 2 && n[1]) return idle_clients(adapter, port, n[1]);
    return task_failed("usage: rtt|connect PORT WARMUP COUNT, bulk PORT WARMUP REPEATS TOTAL PACKET, idle PORT COUNT");
}

}  // namespace bench
