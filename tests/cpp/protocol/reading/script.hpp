#pragma once
// Plays a reading algorithm the way the driver would, with no socket and no clock: each
// event is what one read gave, each turn checks the action the algorithm answers with.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/reading/reply_reading.hpp"

namespace quillet {

inline void PrintTo(const Action& action, std::ostream* out) {
    const char* kinds[] = {"read_reply", "read_raw", "done"};
    *out << kinds[static_cast<int>(action.kind)];
    if (action.timeout)
        *out << "(timeout " << static_cast<int>(*action.timeout) << ")";
    else if (action.kind != Action::Kind::Done)
        *out << "(no deadline)";
}

namespace test {

struct Event {
    enum class Kind { Reply, Raw, Deadline, Error };
    Kind kind;
    std::string bytes;  // the reply text, or the raw payload
    std::optional<HdcError> error = std::nullopt;
};

inline Event reply(std::string text) { return {Event::Kind::Reply, std::move(text)}; }
inline Event raw(std::string payload) { return {Event::Kind::Raw, std::move(payload)}; }
inline const Event DEADLINE{Event::Kind::Deadline, {}};
inline Event error(HdcError e) { return {Event::Kind::Error, {}, std::move(e)}; }
inline const Event ZERO_LENGTH = error(HdcError::protocol("Received zero-length packet"));
inline const Event EARLY_EOF = error(HdcError::io("early eof"));

// One turn of the conversation: an event and the action it must be answered with.
struct Turn {
    Event event;
    Action next;
};

// Gives the event to `reading`: a reply text arrives at the end of its sink, in place.
inline Action give(ReplyReading& reading, const Event& event) {
    switch (event.kind) {
        case Event::Kind::Reply: reading.sink().append(event.bytes); return reading.on_reply(event.bytes.size());
        case Event::Kind::Raw: return reading.on_raw(event.bytes);
        case Event::Kind::Deadline: return reading.on_deadline();
        case Event::Kind::Error: return reading.on_error(*event.error);
    }
    return done();
}

// Starts `reading`, checks its first action, then plays the turns one after another.
inline void play(ReplyReading& reading, const Action& first, const std::vector<Turn>& turns, const char* name) {
    ASSERT_EQ(reading.start(), first) << name;
    for (std::size_t i = 0; i < turns.size(); ++i)
        ASSERT_EQ(give(reading, turns[i].event), turns[i].next) << name << ", turn " << i;
}

// The text of a result, or "error: " and the error's text.
template <class R> std::string outcome(R&& result) {
    return result ? std::string(result->view()) : "error: " + result.error().to_string();
}

}  // namespace test
}  // namespace quillet
