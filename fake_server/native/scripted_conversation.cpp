#include "native/scripted_conversation.hpp"

#include <algorithm>

#include "native/packets.hpp"

namespace fake_hdc {

namespace {

using End = ConnectionPlan::End;

class Played final : public Conversation {
public:
    explicit Played(ConnectionPlan plan) : plan_(std::move(plan)) {
        for (const auto& step : plan_.steps) whole_ += step.bytes;
        cut_ = std::min(plan_.cut, whole_.size());
    }

    void start(Connection& c) override {
        c.send_in_pieces(plan_.piece);
        if (plan_.patience) c.wake_at(Clock::now() + *plan_.patience);
        advance(c);
    }
    void received(Connection& c) override { advance(c); }
    void deadline(Connection& c) override {
        if (ended_) {
            c.half_close();  // the stall is over
            return;
        }
        impatient_ = true;
        advance(c);
    }

private:
    bool heard(const Connection& c, std::size_t packets) const {
        return impatient_ || whole_packets(c.received()) >= packets;
    }
    // Sends on through the script as far as the client's packets allow, then ends. At a
    // step's end, the client packets that follow the step come before the end, so that a
    // reset never races the client's own writes.
    void advance(Connection& c) {
        if (ended_) return;
        std::size_t start = 0, owed = 0;
        for (const auto& step : plan_.steps) {
            if (!heard(c, owed)) return;
            const std::size_t end = start + step.bytes.size();
            queue_until(c, std::min(end, cut_));
            if (end > cut_) break;  // the cut lies inside this step
            owed += static_cast<std::size_t>(step.client_packets_after);
            if (end == cut_) {
                if (!heard(c, owed)) return;
                break;
            }
            start = end;
        }
        ended_ = true;
        c.no_wake();
        switch (plan_.end) {
            case End::Hold: break;
            case End::Close: c.half_close(); break;
            case End::Reset: c.reset(); break;
            case End::Stall: c.wake_at(Clock::now() + plan_.stall); break;
        }
    }
    void queue_until(Connection& c, std::size_t until) {
        if (until <= queued_) return;
        c.queue(std::string_view(whole_).substr(queued_, until - queued_));
        queued_ = until;
    }

    const ConnectionPlan plan_;
    std::string whole_;
    std::size_t cut_ = 0;
    std::size_t queued_ = 0;
    bool ended_ = false;
    bool impatient_ = false;  // the patience ran out: no more waiting for the client
};

}  // namespace

std::unique_ptr<Conversation> play(ConnectionPlan plan) { return std::make_unique<Played>(std::move(plan)); }

Server::Opener play_in_order(const std::vector<ConnectionPlan>& plans) {
    return [&plans](std::size_t index) { return index < plans.size() ? play(plans[index]) : nullptr; };
}

}  // namespace fake_hdc
