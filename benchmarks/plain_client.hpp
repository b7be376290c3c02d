#pragma once
// The yardstick: a plain blocking socket client of the same protocol, with no event loop,
// no deadlines beyond a receive timeout and no text checks. It reads through a 1 MiB
// read-ahead buffer and receives what that does not hold of a long payload straight
// into the output; a shell output goes into whatever Output the caller gives it.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blocking_io.hpp"
#include "packet_reader.hpp"

namespace bench {

// 2 when the payload starts with a reply code, else 0.
std::size_t reply_code_size(std::string_view payload);

class PlainClient {
public:
    // Connects to 127.0.0.1:port and completes the handshake with an empty connect key.
    static std::optional<PlainClient> connect(std::uint16_t port);

    std::optional<std::vector<std::string>> list_targets();

    // Output: begin() once, then per reply append(text) for what the read-ahead buffer
    // holds and extend(n) for room to receive the rest of a long payload into directly.
    template <class Output>
    bool shell(std::string_view command, Output& output) {
        if (!send({"shell ", command})) return false;
        output.begin();
        for (;;) {
            auto size = reader_.header();
            if (!size) return false;
            auto part = reader_.take(*size, std::min<std::size_t>(*size, 2));  // with its reply code
            if (!part) return false;
            const std::size_t code = reply_code_size(*part);
            if (*size == code) return true;  // an empty reply ends the output
            output.append(part->substr(code));
            const std::size_t rest = *size - part->size();
            if (rest && !reader_.receive(output.extend(rest), rest)) return false;
        }
    }

private:
    explicit PlainClient(Socket socket) : socket_(std::move(socket)), reader_(socket_.fd()) {}
    bool send(std::initializer_list<std::string_view> payload);

    Socket socket_;
    PacketReader reader_;
    std::string request_;  // kept, so that a request costs no allocation
};

}  // namespace bench
