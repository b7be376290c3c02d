/*
 * Implements the benchmark's plain client. connect opens a loopback socket with a receive timeout,
 * reads the server's handshake record through the PacketReader, and answers with that record's own
 * prefix with its key bytes zeroed. list_targets and shell then go through send, which clears the
 * one request_ buffer, fills it with a single packet and writes it with a blocking write.
 * reply_code_size tells callers how many leading bytes of a reply to skip.
 */
#include "plain_client.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace bench {

namespace {

constexpr int RECEIVE_TIMEOUT_S = 10;
constexpr std::size_t KEY_AT = 12;
constexpr std::size_t KEY_SIZE = 32;
constexpr std::size_t LONG_RECORD = 108;  // a record at least this long is answered at this length
constexpr std::array<unsigned, 20> REPLY_CODES = {0,    1,    2,    4,    5,    6,    7,    8,    9,    10,
                                                  13,   14,   1001, 1002, 1003, 2000, 2001, 3000, 3003, 3004};

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

}  // namespace

std::size_t reply_code_size(std::string_view payload) {
    if (payload.size() < 2) return 0;
    // The first two bytes are read as a little-endian code. For example, bytes 0xE9 0x03 give
    // 1001, which is listed, so the result is 2; a payload starting "de" gives 0x6564, which is
    // not listed, so the result is 0.
    unsigned code = static_cast<unsigned char>(payload[0]) | static_cast<unsigned char>(payload[1]) << 8;
    return std::find(REPLY_CODES.begin(), REPLY_CODES.end(), code) != REPLY_CODES.end() ? 2 : 0;
}

std::optional<PlainClient> PlainClient::connect(std::uint16_t port) {
    Socket socket = connect_loopback(port, RECEIVE_TIMEOUT_S);
    if (!socket) return std::nullopt;
    PlainClient client(std::move(socket));
    auto record = client.reader_.next();
    // The record must begin with the banner and reach past the key field at bytes 12 to 43; a
    // missing or shorter record fails the connect.
    if (!record || record->size() < KEY_AT + KEY_SIZE || !record->starts_with("OHOS HDC")) return std::nullopt;
    // The answer copies the record, cut to 108 bytes when the record is at least that long and to
    // 44 otherwise: a 60-byte record gives a 44-byte answer, a 200-byte one gives 108.
    std::string answer(record->substr(0, record->size() >= LONG_RECORD ? LONG_RECORD : KEY_AT + KEY_SIZE));
    std::memset(answer.data() + KEY_AT, 0, KEY_SIZE);
    if (!client.send({answer})) return std::nullopt;
    return client;
}

std::optional<std::vector<std::string>> PlainClient::list_targets() {
    if (!send({"list targets"})) return std::nullopt;
    auto payload = reader_.next();
    if (!payload) return std::nullopt;
    std::vector<std::string> devices;
    // Skips any reply code, then takes one device per line, trimmed, dropping blank lines.
    std::string_view text = payload->substr(reply_code_size(*payload));
    while (!text.empty()) {
        // When there is no newline, find returns npos, which is capped at the size, so the last
        // line is taken whole and the next step empties the view; "a\n\nb" yields "a" and "b".
        std::size_t end = std::min(text.find('\n'), text.size());
        if (auto line = trimmed(text.substr(0, end)); !line.empty()) devices.emplace_back(line);
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return devices;
}

bool PlainClient::send(std::initializer_list<std::string_view> payload) {
    // clear keeps the capacity, so after the first request no reallocation is needed.
    request_.clear();
    append_packet(request_, payload);
    return write_all(socket_.fd(), request_);
}

}  // namespace bench
