// The request path. Every command goes through request(): its text out in one packet,
// then each read its reading algorithm asks for, until the algorithm is done; the driver
// owns the stream and the clock, the algorithm the rules, and a timeout becomes a deadline
// here, as each read starts. send_command, read_packet and read_response are the same
// steps one at a time. Each of them starts at ready_stream(), the one check that the
// client may send and read.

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

Result<PacketStream*> AsyncHdcClient::ready_stream() const {
    if (!ready()) return fail(HdcError::NotConnected{});
    return stream.get();
}

Task<Status> AsyncHdcClient::send_command(std::string_view command) {
    auto packets = ready_stream();
    if (!packets) co_return fail(std::move(packets.error()));
    co_return co_await write_packet(**packets, command);
}

Task<Result<TextBuffer>> AsyncHdcClient::read_packet(std::optional<Clock::time_point> deadline) {
    return read_whole(PayloadForm::Raw, deadline);
}

Task<Result<TextBuffer>> AsyncHdcClient::read_response(std::optional<Clock::time_point> deadline) {
    return read_whole(PayloadForm::ReplyText, deadline);
}

Task<Result<TextBuffer>> AsyncHdcClient::read_whole(PayloadForm form, std::optional<Clock::time_point> deadline) {
    auto packets = ready_stream();
    if (!packets) co_return fail(std::move(packets.error()));
    TextBuffer payload;
    if (auto read = co_await read_packet_frame(**packets, payload, form, deadline); !read)
        co_return fail(std::move(read.error()));
    co_return std::move(payload);
}

Task<void> AsyncHdcClient::request(std::string_view command, ReplyReading& reading) {
    // The stream stays as it is until the request ends: one operation runs at a time. So
    // the state is looked at once, and the packets go straight to the stream.
    auto checked = ready_stream();
    if (!checked) {
        reading.on_error(std::move(checked.error()));
        co_return;
    }
    PacketStream& packets = **checked;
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
