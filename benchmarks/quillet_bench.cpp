// The benchmark tasks (bench_tasks.hpp) on the library's blocking client.
// Usage: quillet_bench TASK PORT ...
// This file is the one place that names the library's header.

#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "bench_tasks.hpp"
#include <quillet/blocking_hdc_client.hpp>

namespace {

std::nullopt_t failed(const quillet::HdcError& error) {
    std::fprintf(stderr, "%s\n", error.to_string().c_str());
    return std::nullopt;
}

struct QuilletAdapter {
    using Client = quillet::BlockingHdcClient;
    std::optional<quillet::TextBuffer> output;

    std::optional<Client> connect(std::uint16_t port) {
        auto client = Client::connect("127.0.0.1:" + std::to_string(port));
        if (!client) return failed(client.error());
        return std::move(*client);
    }
    bool list_targets(Client& client) { return client.list_targets().has_value(); }
    std::optional<std::size_t> shell(Client& client, std::string_view command) {
        auto out = client.shell(command);
        if (!out) return failed(out.error());
        output = std::move(*out);
        return output->size();
    }
    void release() { output.reset(); }
};

}  // namespace

int main(int argc, char** argv) {
    QuilletAdapter adapter;
    return bench::run_task(adapter, std::span<char* const>(argv + 1, argv + argc));
}
