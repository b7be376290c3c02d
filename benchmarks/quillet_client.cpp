// The blocking client on the same round trip, and the shell output, for comparison with
// plain_client. Usage: quillet_client PORT list [ROUNDS] | quillet_client PORT shell
// "list" prints microseconds per round trip; "shell" prints the output size and the minor
// page faults taken while reading it (pages of fresh memory touched); "idle N" connects N
// clients and prints the resident memory each one costs.

#include <sys/resource.h>

#include <fstream>
#include <vector>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <quillet/blocking/blocking_hdc_client.hpp>

static long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

int main(int argc, char** argv) {
    std::string addr = std::string("127.0.0.1:") + argv[1];
    if (argc > 2 && std::strcmp(argv[2], "idle") == 0) {
        int n = argc > 3 ? std::atoi(argv[3]) : 1000;
        std::vector<quillet::BlockingHdcClient> clients;
        clients.reserve(n);
        clients.push_back(std::move(*quillet::BlockingHdcClient::connect(addr)));  // warm the allocator
        long before = resident_kib();
        for (int i = 1; i < n; ++i) {
            auto c = quillet::BlockingHdcClient::connect(addr);
            if (!c) return 1;
            clients.push_back(std::move(*c));
        }
        std::printf("%.2f KiB resident per idle client\n", double(resident_kib() - before) / (n - 1));
        return 0;
    }
    auto client = quillet::BlockingHdcClient::connect(addr);
    if (!client) {
        std::fprintf(stderr, "%s\n", client.error().to_string().c_str());
        return 1;
    }
    if (argc > 2 && std::strcmp(argv[2], "shell") == 0) {
        rusage before, after;
        ::getrusage(RUSAGE_SELF, &before);
        auto out = client->shell("cat big");
        ::getrusage(RUSAGE_SELF, &after);
        if (!out) return 1;
        std::printf("%zu bytes, %ld minor faults (%.2f passes of 4 KiB pages)\n", out->size(),
                    after.ru_minflt - before.ru_minflt,
                    double(after.ru_minflt - before.ru_minflt) * 4096 / double(out->size()));
        return 0;
    }
    int rounds = argc > 3 ? std::atoi(argv[3]) : 20000;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        if (!client->list_targets()) return 1;
    std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    std::printf("%.2f\n", spent.count() / rounds);
}
