// Connects to an HDC host server, lists its devices and runs one shell command.
// Usage: shell_example ADDR COMMAND

#include <cstdio>
#include <iostream>

#include <quillet/blocking_hdc_client.hpp>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: shell_example ADDR COMMAND\n";
        return 2;
    }
    auto client = quillet::BlockingHdcClient::connect(argv[1]);
    if (!client) {
        std::cerr << client.error().to_string() << '\n';
        return 1;
    }
    auto devices = client->list_targets();
    if (!devices) {
        std::cerr << devices.error().to_string() << '\n';
        return 1;
    }
    for (const auto& device : *devices) std::cout << "device: " << device << '\n';
    auto output = client->shell(argv[2]);
    if (!output) {
        std::cerr << output.error().to_string() << '\n';
        return 1;
    }
    std::cout << output->view();
    return 0;
}
