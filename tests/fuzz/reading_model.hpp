#pragma once
// A plain reading of what a server's replies give each command, written from the rules
// and not from the library's algorithms: the fuzz targets hold the library's result
// against it. Only leaf rules with fuzz targets of their own (UTF-8, the device lines and
// the wait piece) are taken from the library.
//
// The server's side is a list of events, one per read: a whole packet, a failed read
// (a refused length, an I/O error, the end of the stream) or a passed deadline. The list
// ends in the end of the stream, repeated for every further read.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quillet/hdc_error.hpp>
#include "protocol/packet/header.hpp"
#include "protocol/reply_code.hpp"
#include "protocol/reply_text.hpp"
#include "protocol/utf8.hpp"

namespace quillet::fuzz {

// The commands, grouped by how they read their replies.
enum class Reading { ListTargets, Wait, AsIs, FportRemove, Shell, Hilog, Install, Transfer };
inline constexpr int READINGS = 8;

struct ServerEvent {
    enum class Kind { Packet, Failure, Deadline };
    Kind kind;
    std::string payload;                // a packet's payload
    std::optional<HdcError> failure{};  // a failed read
};

inline ServerEvent packet(std::string payload) { return {ServerEvent::Kind::Packet, std::move(payload)}; }
inline ServerEvent failure(HdcError error) { return {ServerEvent::Kind::Failure, {}, std::move(error)}; }
inline ServerEvent deadline_passes() { return {ServerEvent::Kind::Deadline, {}}; }
inline const ServerEvent STREAM_END = failure(HdcError::io("early eof"));

// Hands out the events in order; a read without a deadline never sees one pass.
class Events {
public:
    explicit Events(const std::vector<ServerEvent>& events) : events_(events) {}
    const ServerEvent& next(bool read_has_deadline) {
        while (at_ < events_.size()) {
            const ServerEvent& e = events_[at_++];
            if (e.kind != ServerEvent::Kind::Deadline || read_has_deadline) return e;
        }
        ++past_end_;
        return STREAM_END;
    }
    std::size_t taken() const { return at_ + past_end_; }

private:
    const std::vector<ServerEvent>& events_;
    std::size_t at_ = 0;
    std::size_t past_end_ = 0;
};

// The bytes a server sends, as the events of the reads that take them: a refused length
// is a failed read (the zero length keeps the stream in step; an over-long one leaves its
// payload to be read as the next header), and a stream that ends inside a packet ends.
inline std::vector<ServerEvent> events_of_stream(std::string_view stream) {
    std::vector<ServerEvent> events;
    std::size_t at = 0;
    while (at + 4 <= stream.size()) {
        const auto* h = reinterpret_cast<const unsigned char*>(stream.data() + at);
        const std::uint32_t n = std::uint32_t(h[0]) << 24 | std::uint32_t(h[1]) << 16 | std::uint32_t(h[2]) << 8 | h[3];
        at += 4;
        if (n == 0) {
            events.push_back(failure(HdcError::protocol("Received zero-length packet")));
            continue;
        }
        if (n > MAX_PACKET_SIZE) {
            events.push_back(failure(HdcError::protocol("Packet size " + std::to_string(n) + " exceeds maximum " +
                                                        std::to_string(MAX_PACKET_SIZE))));
            continue;
        }
        if (n > stream.size() - at) break;
        events.push_back(packet(std::string(stream.substr(at, n))));
        at += n;
    }
    return events;
}

// A result as one text: "text:" and the text, "list:" and each entry with its length,
// "done" for an operation without a value, or "error:" and the error's text.
inline std::string shown(std::string_view text) { return "text:" + std::string(text); }
inline std::string shown(const std::vector<std::string>& entries) {
    std::string out = "list:";
    for (const auto& e : entries) out += std::to_string(e.size()) + ":" + e;
    return out;
}
inline std::string shown(const HdcError& error) { return "error:" + error.to_string(); }

// The reply text of a payload: a listed code in front dropped, the rest strict UTF-8.
inline std::optional<HdcError> reply_text_of(std::string_view payload, std::string& text) {
    if (payload.size() >= 2) {
        const auto code = static_cast<std::uint16_t>(static_cast<unsigned char>(payload[0]) |
                                                     static_cast<unsigned char>(payload[1]) << 8);
        if (std::find(REPLY_PREFIX_CODES.begin(), REPLY_PREFIX_CODES.end(), code) != REPLY_PREFIX_CODES.end())
            payload.remove_prefix(2);
    }
    if (auto bad = utf8::find_invalid(payload))
        return HdcError::Utf8{std::string(payload), bad->index, bad->sequence_length};
    text = payload;
    return std::nullopt;
}

inline bool holds_any(std::string_view text, std::initializer_list<std::string_view> markers) {
    return std::any_of(markers.begin(), markers.end(),
                       [&](std::string_view m) { return text.find(m) != std::string_view::npos; });
}

inline std::string expected_one_reply(Reading reading, Events& events) {
    const ServerEvent& e = events.next(false);
    if (e.kind == ServerEvent::Kind::Failure) return shown(*e.failure);
    std::string text;
    if (auto bad = reply_text_of(e.payload, text)) return shown(*bad);
    switch (reading) {
        case Reading::ListTargets: return shown(device_lines(text));
        case Reading::Wait: return shown(waited_device(text));
        case Reading::FportRemove:
            if (text.starts_with("[Fail]")) return shown(HdcError::protocol(text));
            return shown(text);
        default: return shown(text);
    }
}

inline std::string expected_collected(Reading reading, Events& events) {
    const bool shell = reading == Reading::Shell;
    std::string collected;
    for (;;) {
        const ServerEvent& e = events.next(true);
        if (e.kind == ServerEvent::Kind::Deadline) {
            if (collected.empty() && (reading == Reading::Hilog || reading == Reading::Transfer))
                return shown(HdcError::Timeout{});
            return shown(collected);
        }
        if (e.kind == ServerEvent::Kind::Failure) return shown(*e.failure);
        std::string text;
        if (auto bad = reply_text_of(e.payload, text)) return shown(*bad);
        if (text.empty()) return shown(collected);
        collected += text;
        if (reading == Reading::Install && holds_any(text, {"Success", "success", "Fail", "fail"}))
            return shown(collected);
        if (reading == Reading::Transfer &&
            holds_any(text, {"FileTransfer finish", "Transfer finish", "[Fail]", "fail"}))
            return shown(collected);
        if (shell && (text.back() == '\n' || text.back() == '\0')) {
            // The probe: whatever ends it without a packet ends the shell quietly.
            const ServerEvent& probe = events.next(true);
            if (probe.kind != ServerEvent::Kind::Packet) return shown(collected);
            std::string_view taken = probe.payload;
            if (taken.size() > 1) taken.remove_prefix(2);
            utf8::append_replacing(collected, taken);
        }
    }
}

inline std::string expected_outcome(Reading reading, Events& events) {
    switch (reading) {
        case Reading::ListTargets:
        case Reading::Wait:
        case Reading::AsIs:
        case Reading::FportRemove: return expected_one_reply(reading, events);
        default: return expected_collected(reading, events);
    }
}

}  // namespace quillet::fuzz
