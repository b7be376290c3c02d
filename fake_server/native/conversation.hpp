#pragma once
// The server's side of one connection's conversation, called by whatever drives the
// connection as things happen on it; what it queues is sent after each call.

#include "native/connection.hpp"

namespace fake_hdc {

class Conversation {
public:
    virtual ~Conversation() = default;
    virtual void start(Connection&) = 0;   // just accepted
    virtual void heard(Connection&) {}     // the client sent more; in Connection::from_client()
    virtual void drained(Connection&) {}   // everything queued has gone out
    virtual void deadline(Connection&) {}  // the time given to Connection::wake_at has come
};

// Sends what `conversation` queued on `c`, and what it queues each time the queue runs
// empty, as far as the socket takes it (a blocking socket takes everything; in pieces,
// one piece).
inline void send_queued(Connection& c, Conversation& conversation) {
    while (c.flush()) {
        conversation.drained(c);
        if (!c.sending() || c.piece()) break;
    }
}

}  // namespace fake_hdc
