#include "native/scripted_conversation.hpp"

#include <algorithm>

namespace fake_hdc {

namespace {

using End = ConnectionPlan::End;

class Played final : public Conversation {
public:
    explicit Played(const ConnectionPlan& plan) : plan_(plan) {}

    void start(Connection& c) override {
        c.send_in_pieces(plan_.piece);
        advance(c);
    }
    void heard(Connection& c) override { advance(c); }
    void deadline(Connection& c) override {
        if (ended_) {
            c.half_close();  // the stall is over
            return;
        }
        step_done(c);  // the pause is over, or the patience at an Expect ran out
        advance(c);
    }

private:
    // Takes the steps as far as the client's packets and the pauses allow, then ends. A
    // Send's bytes are queued as they stand in the plan, which outlives them.
    void advance(Connection& c) {
        while (!ended_ && next_ < plan_.steps.size()) {
            const Step& step = plan_.steps[next_];
            if (step.kind == Step::Kind::Expect) {
                if (whole_packets(c.from_client()) < step.packets) return wait(c, plan_.patience);
            } else if (queued_ >= plan_.cut) {
                break;
            } else if (step.kind == Step::Kind::Pause) {
                return wait(c, step.length);  // deadline() takes the step once it has passed
            } else {
                const std::string_view bytes = step.bytes;
                const std::size_t n = std::min(bytes.size(), plan_.cut - queued_);
                c.queue(bytes.substr(0, n));
                queued_ += n;
                if (n < bytes.size()) break;  // the cut lies inside this send
            }
            step_done(c);
        }
        if (!ended_) end(c);
    }
    // Waits `length` at the current step, from the first time it is reached.
    void wait(Connection& c, std::chrono::milliseconds length) {
        if (waiting_) return;
        waiting_ = true;
        c.wake_at(Clock::now() + length);
    }
    void step_done(Connection& c) {
        ++next_;
        if (waiting_) c.no_wake();
        waiting_ = false;
    }
    void end(Connection& c) {
        ended_ = true;
        c.no_wake();
        switch (plan_.end) {
            case End::Hold: break;
            case End::Close: c.half_close(); break;
            case End::Reset: c.reset(); break;
            case End::Stall: c.wake_at(Clock::now() + plan_.stall); break;
        }
    }

    const ConnectionPlan& plan_;
    std::size_t next_ = 0;    // the step being taken
    std::size_t queued_ = 0;  // bytes of the sends, up to the cut
    bool waiting_ = false;    // the current step's wait has begun
    bool ended_ = false;
};

}  // namespace

Step packets_of(std::size_t total, std::size_t size, char byte) {
    std::string bytes;
    bytes.reserve(total + 4 * (total / size + 1));
    for (std::size_t left = total; left;) {
        const std::size_t n = std::min(size, left);
        bytes += packet_of(std::string(n, byte));
        left -= n;
    }
    return raw(std::move(bytes));
}

std::unique_ptr<Conversation> play(const ConnectionPlan& plan) { return std::make_unique<Played>(plan); }

Server::Opener play(const ServerPlan& plan) {
    return [&plan](std::size_t index) {
        static const ConnectionPlan closed{.end = End::Close};
        if (index < plan.connections.size()) return play(plan.connections[index]);
        return play(plan.later ? *plan.later : closed);
    };
}

}  // namespace fake_hdc
