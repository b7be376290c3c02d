// The one driver of the reading algorithms: it owns the stream and the clock, the
// algorithm the rules. A timeout becomes a deadline here, as each read starts.

#include <quillet/async_hdc_client.hpp>

#include "io/deadlines.hpp"
#include "io/packet_stream.hpp"
#include "protocol/reading/reply_reading.hpp"

namespace quillet {

namespace {

std::optional<Clock::time_point> deadline_for(const Action& action) {
    if (!action.timeout) return std::nullopt;
    return deadline_after(*action.timeout);
}

// A read under a deadline ends with HdcError::Timeout exactly when that deadline passed.
Action after_failure(ReplyReading& reading, HdcError error) {
    if (error.is<HdcError::Timeout>()) return reading.on_deadline();
    return reading.on_error(std::move(error));
}

}  // namespace

Task<void> AsyncHdcClient::request(std::string_view command, ReplyReading& reading) {
    // The stream stays as it is until the request ends: one operation runs at a time. So
    // the state is looked at once, and the packets go straight to the stream.
    if (!ready()) {
        reading.on_error(HdcError::NotConnected{});
        co_return;
    }
    PacketStream& packets = *stream;
    if (auto sent = co_await write_packet(packets, command); !sent) {
        reading.on_error(std::move(sent.error()));
        co_return;
    }
    for (Action next = reading.start(); next.kind != Action::Kind::Done;) {
        if (next.kind == Action::Kind::ReadReply) {
            auto read = co_await read_packet_frame(packets, reading.sink(), PayloadForm::ReplyText, deadline_for(next));
            next = read ? reading.on_reply(*read) : after_failure(reading, std::move(read.error()));
        } else {
            TextBuffer payload;
            auto read = co_await read_packet_frame(packets, payload, PayloadForm::Raw, deadline_for(next));
            next = read ? reading.on_raw(payload.view()) : after_failure(reading, std::move(read.error()));
        }
    }
}

}  // namespace quillet
