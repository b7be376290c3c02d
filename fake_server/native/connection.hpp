#pragma once
// One accepted connection of the fake server, owned: what the client has sent, and what
// is queued to go to it.
//
// Flow: whatever drives the connection (the server's poll loop, or a thread of its own
// on a blocking socket) receives into from_client() and, after each call of its
// conversation, sends what the conversation queued, each queued piece in sends of its
// own. A conversation may end its side once everything queued is out (a FIN or a reset),
// close the connection at once, or ask to be woken at a time. The client's end, or its
// reset, closes the connection too, and is remembered.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace fake_hdc {

using Clock = std::chrono::steady_clock;

class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {}  // takes the descriptor
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Every send leaves at once (TCP_NODELAY): a packet held back for an acknowledgement
    // would be thrown away by a reset that follows it, and would delay every timed reply.
    void no_delay();

    // Everything the client sent that no conversation has consumed.
    const std::string& from_client() const { return from_client_; }
    void consume(std::size_t bytes) { from_client_.erase(0, bytes); }
    // The client ended its side or reset the connection (rather than the server closing it).
    bool closed_by_client() const { return closed_by_client_; }

    // The bytes are not copied: they must stay as they are until they have gone out.
    void queue(std::string_view bytes);
    bool sending() const { return !queue_.empty(); }
    // At most `bytes` a send and one send a turn of the server, so that the client often
    // reads one piece at a time; 0: as much as the socket takes.
    void send_in_pieces(std::size_t bytes) { piece_ = bytes; }
    std::size_t piece() const { return piece_; }

    // After everything queued; nothing may be queued after them.
    void half_close() { ending_ = Ending::HalfClose; }
    void reset() { ending_ = Ending::Reset; }
    // At once, dropping what is queued.
    void close();

    void wake_at(Clock::time_point when) { wake_ = when; }
    void no_wake() { wake_.reset(); }
    std::optional<Clock::time_point> wake() const { return wake_; }

    // For the driver. One receive (it waits on a blocking socket); true when it brought
    // bytes. The client's end, or a failure, closes the connection; a socket with nothing
    // to read (or a receive timeout that ran out) leaves it open.
    bool receive();
    // Sends what it may; true when this emptied the queue. Then comes the ending.
    bool flush();

private:
    friend class Server;
    enum class Ending { None, HalfClose, Reset, Done };

    void end_if_sent();
    std::string take_from_client() { return std::move(from_client_); }

    int fd_;
    bool closed_by_client_ = false;
    std::string from_client_;
    std::deque<std::string_view> queue_;
    std::size_t piece_ = 0;
    Ending ending_ = Ending::None;
    std::optional<Clock::time_point> wake_;
};

}  // namespace fake_hdc
