// Each command's reading algorithm, fed the fuzzer's bytes as the server's packets, failed
// reads and passed deadlines, and driven the way the client's driver drives it. Checked:
// exactly one result, the same as the plain reading of the rules (reading_model.hpp),
// after the same number of reads; a collected text that only grows; only the deadline the
// command has on each read; the shell's probe only after a reply that ends in a line feed
// or NUL, and never twice in a row.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "protocol/commands.hpp"
#include "protocol/packet/header.hpp"
#include "protocol/packet/reader.hpp"

#include "reading_model.hpp"

using namespace quillet;
using namespace quillet::fuzz;

namespace {

// Event bytes: a tag, then for a packet a length byte and that many payload bytes (a
// length of 0 is a zero-length packet, which the packet reader refuses).
std::vector<ServerEvent> decode_events(const std::uint8_t* data, std::size_t size) {
    std::vector<ServerEvent> events;
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t tag = data[at++];
        switch (tag % 4) {
            case 0:
            case 1: {
                std::size_t n = at < size ? data[at++] : 0;
                n = std::min(n, size - at);
                if (n == 0) {
                    events.push_back(failure(HdcError::protocol("Received zero-length packet")));
                } else {
                    events.push_back(packet(std::string(reinterpret_cast<const char*>(data + at), n)));
                    at += n;
                }
                break;
            }
            case 2: events.push_back(deadline_passes()); break;
            default: {
                const HdcError errors[] = {HdcError::io("early eof"), HdcError::os(104),
                                           HdcError::protocol("Packet size 523265 exceeds maximum 523264")};
                events.push_back(failure(errors[(tag / 4) % 3]));
            }
        }
    }
    return events;
}

// The deadline each read of a command has: none for the one-reply commands.
std::optional<TimeoutName> idle_timeout(Reading reading) {
    switch (reading) {
        case Reading::Shell: return TimeoutName::ShellIdle;
        case Reading::Hilog: return TimeoutName::HilogIdle;
        case Reading::Install: return TimeoutName::InstallIdle;
        case Reading::Transfer: return TimeoutName::TransferIdle;
        default: return std::nullopt;
    }
}

bool collects(Reading reading) { return idle_timeout(reading).has_value(); }

std::string shown(Result<TextBuffer> result) {
    return result ? fuzz::shown(result->view()) : fuzz::shown(result.error());
}
std::string shown(Result<std::vector<std::string>> result) {
    return result ? fuzz::shown(*result) : fuzz::shown(result.error());
}

// One packet read as reply text to the end of `sink`, by the packet reader as the client
// reads it: the text's length, or the reply's error with `sink` as it was.
Result<std::size_t> read_reply_into(TextBuffer& sink, std::string_view payload) {
    unsigned char header[PACKET_HEADER_SIZE];
    encode_packet_header(static_cast<std::uint32_t>(payload.size()), header);
    const std::string bytes =
        std::string(reinterpret_cast<const char*>(header), PACKET_HEADER_SIZE) + std::string(payload);
    const std::size_t start = sink.size();
    PacketReader reader;
    reader.begin(PayloadForm::ReplyText);
    for (std::size_t at = 0;;) {
        auto whole = reader.take(sink);
        if (!whole) return fail(std::move(whole.error()));
        if (*whole) return sink.size() - start;
        const auto room = reader.room(sink);
        const std::size_t n = std::min(room.size(), bytes.size() - at);
        const std::size_t first = std::min(n, room.payload.size());
        if (first) std::memcpy(room.payload.data(), bytes.data() + at, first);
        if (n > first) std::memcpy(room.ahead.data(), bytes.data() + at + first, n - first);
        at += n;
        reader.filled(sink, n);
    }
}

// Plays `reading` as the client's driver does: a reply's text lands at the end of the
// sink, as the packet reader places it; a raw packet goes in as it is.
template <class R> std::string play(R& reading, Reading which, Events& events) {
    std::string seen;        // the collected text so far: it only grows
    bool may_probe = false;  // the last reply ended in a line feed or NUL
    bool probed_last = false;
    std::size_t steps = 0;
    for (Action next = reading.start(); next.kind != Action::Kind::Done;) {
        if (++steps > 100000) __builtin_trap();  // an algorithm that never ends
        if (next.kind == Action::Kind::ReadRaw) {
            if (which != Reading::Shell || !may_probe || probed_last) __builtin_trap();
            if (next.timeout != TimeoutName::ShellProbe) __builtin_trap();
        } else if (next.timeout != idle_timeout(which)) {
            __builtin_trap();
        }
        const bool probing = next.kind == Action::Kind::ReadRaw;
        const ServerEvent& e = events.next(next.timeout.has_value());
        if (e.kind == ServerEvent::Kind::Deadline) {
            next = reading.on_deadline();
        } else if (e.kind == ServerEvent::Kind::Failure) {
            next = reading.on_error(*e.failure);
        } else if (probing) {
            next = reading.on_raw(e.payload);
        } else {
            TextBuffer& sink = reading.sink();
            const std::size_t start = sink.size();
            auto text = read_reply_into(sink, e.payload);
            if (!text) {
                if (sink.size() != start) __builtin_trap();  // the failed reply leaves nothing
                next = reading.on_error(std::move(text.error()));
            } else {
                const std::string_view reply = sink.view().substr(start);
                may_probe = !reply.empty() && (reply.back() == '\n' || reply.back() == '\0');
                next = reading.on_reply(*text);
            }
        }
        probed_last = probing;
        if (collects(which) && next.kind != Action::Kind::Done) {
            if (!reading.sink().view().starts_with(seen)) __builtin_trap();
            seen = reading.sink().view();
        }
    }
    std::string outcome = shown(std::move(reading).result());
    if (outcome.starts_with("text:") && !std::string_view(outcome).substr(5).starts_with(seen)) __builtin_trap();
    return outcome;
}

std::string played(Reading which, Events& events) {
    switch (which) {
        case Reading::ListTargets: {
            ReadOneReply<std::vector<std::string>> r(&list_targets_reply);
            return play(r, which, events);
        }
        case Reading::Wait: {
            ReadOneReply<TextBuffer> r(&wait_for_device_reply);
            return play(r, which, events);
        }
        case Reading::AsIs: {
            ReadOneReply<TextBuffer> r(&reply_as_is);
            return play(r, which, events);
        }
        case Reading::FportRemove: {
            ReadOneReply<TextBuffer> r(&fport_remove_reply);
            return play(r, which, events);
        }
        case Reading::Shell: {
            CollectReplies r(SHELL_READING);
            return play(r, which, events);
        }
        case Reading::Hilog: {
            CollectReplies r(HILOG_READING);
            return play(r, which, events);
        }
        case Reading::Install: {
            CollectReplies r(INSTALL_READING);
            return play(r, which, events);
        }
        case Reading::Transfer: {
            CollectReplies r(TRANSFER_READING);
            return play(r, which, events);
        }
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto which = static_cast<Reading>(data[0] % READINGS);
    const std::vector<ServerEvent> events = decode_events(data + 1, size - 1);
    Events for_model(events);
    Events for_algorithm(events);
    const std::string expected = expected_outcome(which, for_model);
    const std::string got = played(which, for_algorithm);
    if (got != expected || for_model.taken() != for_algorithm.taken()) __builtin_trap();
    return 0;
}
