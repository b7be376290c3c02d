// The benchmark tasks (bench_tasks.hpp) on the plain client.
// Usage: plain_bench reuse|fresh TASK PORT ...; the form only changes where a shell
// output goes: into one reused buffer, or into fresh memory per output.

#include <cstring>
#include <span>

#include "bench_tasks.hpp"
#include "output_buffers.hpp"
#include "plain_client.hpp"

namespace {

template <class Output>
struct PlainAdapter {
    using Client = bench::PlainClient;
    Output output;

    std::optional<Client> connect(std::uint16_t port) { return Client::connect(port); }
    bool list_targets(Client& client) { return client.list_targets().has_value(); }
    std::optional<std::size_t> shell(Client& client, std::string_view command) {
        if (!client.shell(command, output)) return std::nullopt;
        return output.size();
    }
    void release() { output.release(); }
};

template <class Output>
int run(std::span<char* const> args) {
    PlainAdapter<Output> adapter;
    return bench::run_task(adapter, args);
}

}  // namespace

int main(int argc, char** argv) {
    std::span<char* const> args(argv + 1, argv + argc);
    if (!args.empty() && std::strcmp(args[0], "reuse") == 0) return run<bench::ReusedOutput>(args.subspan(1));
    if (!args.empty() && std::strcmp(args[0], "fresh") == 0) return run<bench::FreshOutput>(args.subspan(1));
    return bench::task_failed("usage: plain_bench reuse|fresh TASK PORT ...");
}
