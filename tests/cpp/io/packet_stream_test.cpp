// Framing over a real loopback connection to the native fake server.

#include "io/packet_stream.hpp"

#include "protocol/packet/header.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

#include "support/failing_allocation.hpp"
#include "support/figures.hpp"
#include "support/loop.hpp"
#include "support/scripted_server.hpp"

namespace quillet {
namespace {

using test::Loop;
using test::packet_of;
using test::ScriptedServer;
using End = test::ConnectionPlan::End;

const std::string EARLY_EOF = "error: I/O error: early eof";

// What the client sent once it closed its stream.
std::string sent_before_close(ScriptedServer& server, std::unique_ptr<PacketStream> stream) {
    stream.reset();
    return server.wait_closed(0).at(0).sent;
}

TEST(WritePacket, HeaderAndPayloadOnTheWire) {
    ScriptedServer server({.connections = {test::ConnectionPlan{}}});
    Loop loop;
    auto stream = loop.stream(server.addr());
    ASSERT_TRUE(loop.run(write_packet(*stream, "list targets")));
    ASSERT_TRUE(loop.run(write_packet(*stream, "")));
    EXPECT_EQ(sent_before_close(server, std::move(stream)), std::string("\x00\x00\x00\x0C"
                                                                        "list targets",
                                                                        16) +
                                                                std::string(4, '\0'));
}

TEST(WritePacket, LargestPayloadPassesOneMoreIsRefusedUnwritten) {
    ScriptedServer server({.connections = {test::ConnectionPlan{}}});
    Loop loop;
    auto stream = loop.stream(server.addr());
    std::string largest(MAX_PACKET_SIZE, 'x');
    auto refused = loop.run(write_packet(*stream, largest + "y"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "Buffer error: Data size 523265 exceeds maximum packet size 523264");
    ASSERT_TRUE(loop.run(write_packet(*stream, largest)));
    EXPECT_EQ(sent_before_close(server, std::move(stream)), packet_of(largest));
}

TEST(WritePacket, APeerThatWentAwayGivesAnErrorNotASignal) {
    ScriptedServer server({.connections = {{.end = End::Reset}}});
    Loop loop;
    auto stream = loop.stream(server.addr());
    server.wait_closed(0);
    Status written;
    for (int i = 0; i < 100 && written; ++i) written = loop.run(write_packet(*stream, "shell ls"));
    ASSERT_FALSE(written);
    std::string text = written.error().to_string();
    EXPECT_TRUE(text.ends_with("(os error 32)") || text.ends_with("(os error 104)")) << text;
}

// A stream whose socket takes a few KiB at a time, and whose other end reads slower than
// the writer writes, until the writer shuts its side: all that reached the other end.
class SlowlyRead {
public:
    SlowlyRead() {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("socketpair");
        const int small = 4096;
        ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        stream.emplace(*loop.loop, Descriptor(ends[0]));
        writer_ = ends[0];
        reader_ = std::thread([this, fd = Descriptor(ends[1])] {
            char chunk[1500];
            for (;;) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                const ssize_t n = ::recv(fd.get(), chunk, sizeof chunk, 0);
                if (n <= 0) break;
                delivered_.append(chunk, static_cast<std::size_t>(n));
            }
        });
    }
    ~SlowlyRead() { delivered(); }

    std::string delivered() {
        if (reader_.joinable()) {
            ::shutdown(writer_, SHUT_WR);
            reader_.join();
        }
        return delivered_;
    }

    Loop loop;
    std::optional<PacketStream> stream;

private:
    int writer_ = -1;
    std::thread reader_;
    std::string delivered_;
};

std::string patterned(std::size_t size) {
    std::string payload(size, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 23);
    return payload;
}

// The rest of the packet goes out as the other end reads, whole and in order.
TEST(WritePacket, APacketTheSocketCannotTakeAtOnceGoesOutWholeAsRoomComes) {
    SlowlyRead pair;
    const std::string payload = patterned(200'000);
    const Status written = pair.loop.run(write_packet(*pair.stream, payload));
    ASSERT_TRUE(written) << written.error().to_string();
    const std::string got = pair.delivered();
    EXPECT_TRUE(got == packet_of(payload))
        << "delivered " << got.size() << " of " << packet_of(payload).size() << " bytes";
}

// The same packet with each allocation of its write made to fail in turn (each case on a
// fresh thread, so that no per-thread cache hides one), then "next": the other end gets
// "next" alone (the write failed before its first byte) or the packet whole and then
// "next", never half a packet with the next one's bytes inside it.
TEST(WritePacket, AFailedAllocationNeverLeavesHalfAPacketOnTheWire) {
    const std::string payload = patterned(200'000);
    const std::string unsent = packet_of("next"), whole = packet_of(payload) + packet_of("next");
    std::size_t cases = 0, failed_unsent = 0;
    for (bool fired = true; fired; ++cases) {
        SlowlyRead pair;
        std::thread([&] {
            test::FailingAllocation failing(cases + 1);
            failing.arm();
            try {
                EXPECT_TRUE(pair.loop.run(write_packet(*pair.stream, payload)));
            } catch (const std::bad_alloc&) {}
            failing.disarm();
            fired = failing.fired();
            EXPECT_TRUE(pair.loop.run(write_packet(*pair.stream, "next")));
        }).join();
        const std::string got = pair.delivered();
        SCOPED_TRACE("allocation " + std::to_string(cases + 1) + " failed");
        if (got == unsent) {
            ++failed_unsent;
            continue;
        }
        EXPECT_TRUE(got == whole) << "delivered " << got.size() << " of " << whole.size() << " bytes";
    }
    EXPECT_GT(failed_unsent, 0u) << "the packet's buffer is allocated";
    test::report_figure("allocation faults, a 200,000-byte packet the socket takes in parts: " + std::to_string(cases) +
                        " cases (" + std::to_string(failed_unsent) + " failed unsent, " +
                        std::to_string(cases - failed_unsent) + " whole)");
}

std::string read_result(Loop& loop, PacketStream& stream) {
    TextBuffer dst;
    auto n = loop.run(read_packet_frame(stream, dst));
    if (!n) return "error: " + n.error().to_string();
    return dst.str();
}

TEST(ReadPacketFrame, LengthLimitsAndEarlyEnds) {
    std::string largest(MAX_PACKET_SIZE, 'p');
    using test::packet;
    using test::raw;
    struct Case {
        const char* name;
        test::ConnectionPlan plan;
        std::vector<std::string> reads;
    } cases[] = {
        {"largest", {.steps = {test::packets_of(523264, 523264, 'p')}}, {largest}},
        {"largest twice in one send, then one byte",
         {.steps = {raw(packet_of(largest) + packet_of(largest) + packet_of("z"))}},
         {largest, largest, "z"}},
        {"one over",
         {.steps = {raw(std::string("\x00\x07\xFC\x01", 4))}},
         {"error: Protocol error: Packet size 523265 exceeds maximum 523264"}},
        {"all ones",
         {.steps = {raw("\xFF\xFF\xFF\xFF")}},
         {"error: Protocol error: Packet size 4294967295 exceeds maximum 523264"}},
        {"zero then good",
         {.steps = {packet(""), packet("ok")}},
         {"error: Protocol error: Received zero-length packet", "ok"}},
        {"eof in header", {.steps = {raw(std::string(2, '\0'))}, .end = End::Close}, {"error: I/O error: early eof"}},
        {"eof in payload",
         {.steps = {raw(packet_of("abcde").substr(0, 7))}, .end = End::Close},
         {"error: I/O error: early eof"}},
        {"eof between packets", {.steps = {packet("one")}, .end = End::Close}, {"one", "error: I/O error: early eof"}},
    };
    for (const auto& c : cases) {
        ScriptedServer server({.connections = {c.plan}});
        Loop loop;
        auto stream = loop.stream(server.addr());
        for (const auto& expected : c.reads) EXPECT_EQ(read_result(loop, *stream), expected) << c.name;
    }
}

TEST(ReadPacketFrame, AfterAResetLaterReadsEndAtOnce) {
    ScriptedServer server({.connections = {{.end = End::Reset}}});
    Loop loop;
    auto stream = loop.stream(server.addr());
    server.wait_closed(0);
    EXPECT_EQ(read_result(loop, *stream), "error: I/O error: Connection reset by peer (os error 104)");
    // Bounded so that a read that waits for ever fails the test instead of hanging it.
    TextBuffer dst;
    auto later = loop.run(read_packet_frame(*stream, dst, PayloadForm::Raw, Clock::now() + milliseconds(2000)));
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().to_string(), "I/O error: early eof");
}

// A TextStorage whose every block comes from the global operator new, so that the failing
// allocations below reach it too.
struct HeapStorage final : TextStorage {
    char* grow(char* data, std::size_t size, std::size_t& capacity) override {
        auto* grown = static_cast<char*>(::operator new(capacity));
        if (size) std::memcpy(grown, data, size);
        ::operator delete(data);
        return grown;
    }
    void release(char* data, std::size_t) noexcept override { ::operator delete(data); }
};

// One read; "bad_alloc" when an allocation failed in it. Only the read itself runs armed.
std::string read_or_error(Loop& loop, PacketStream& stream, std::optional<Clock::time_point> deadline = {},
                          test::FailingAllocation* failing = nullptr) {
    HeapStorage storage;
    TextBuffer dst(storage);
    std::optional<Result<std::size_t>> read;
    if (failing) failing->arm();
    try {
        read = loop.run(read_packet_frame(stream, dst, PayloadForm::Raw, deadline));
    } catch (const std::bad_alloc&) {}
    if (failing) failing->disarm();
    if (!read) return "bad_alloc";
    return *read ? dst.str() : "error: " + read->error().to_string();
}

// A deadline gives up a read with 60,000 bytes of a 100,000-byte packet in; the rest comes
// later, then "next". Every allocation of the reads from there is made to fail in turn,
// each case on fresh threads, so that no per-thread cache hides one: on one thread the
// read given up and the reads after it; or the read given up on one thread, unarmed, and
// the next one, under a deadline, on a fresh thread, where it places the kept bytes and
// must wait, so that making its waiting frame (or the thread's cache of frames) fails with
// the packet half placed. The stream must stay in step (the packet whole and in order,
// then "next") or fail (every later read ends at once); it must never receive into a
// buffer its caller has freed.
TEST(ReadPacketFrame, AFailedAllocationAnywhereLeavesTheStreamInStepOrFailed) {
    std::string payload(100'000, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 23);
    const std::string whole = packet_of(payload) + packet_of("next");
    const std::size_t before_deadline = 4 + 60'000;
    const std::vector<std::string> in_step = {payload, "next"}, failed = {EARLY_EOF, EARLY_EOF};
    const auto on_fresh_thread = [](auto work) { std::thread(work).join(); };
    std::size_t ended_in_all = 0;
    for (const bool next_waits_on_fresh_thread : {false, true}) {
        const std::string sweep = next_waits_on_fresh_thread ? "the next read waiting on a fresh thread"
                                                             : "an abandoned read and the reads after it";
        std::size_t cases = 0, stayed_in_step = 0, ended = 0;
        for (bool fired = true; fired; ++cases) {
            int ends[2];
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends), 0);
            Loop loop;
            PacketStream stream(*loop.loop, Descriptor(ends[0]));
            std::vector<std::string> got;
            ASSERT_EQ(::send(ends[1], whole.data(), before_deadline, 0), static_cast<ssize_t>(before_deadline));
            const std::size_t rest = whole.size() - before_deadline;
            on_fresh_thread([&] {
                test::FailingAllocation failing(cases + 1);
                const std::string abandoned =
                    read_or_error(loop, stream, Clock::now(), next_waits_on_fresh_thread ? nullptr : &failing);
                EXPECT_TRUE(abandoned == "error: Operation timed out" || abandoned == "bad_alloc") << abandoned;
                ASSERT_EQ(::send(ends[1], whole.data() + before_deadline, rest, 0), static_cast<ssize_t>(rest));
                if (next_waits_on_fresh_thread) return;
                got.push_back(read_or_error(loop, stream, {}, &failing));
                fired = failing.fired();
            });
            if (HasFatalFailure()) return;
            if (next_waits_on_fresh_thread) {
                on_fresh_thread([&] {
                    test::FailingAllocation failing(cases + 1);
                    got.push_back(read_or_error(loop, stream, Clock::now() + milliseconds(5000), &failing));
                    fired = failing.fired();
                });
            }
            // Read on, unarmed, until two reads gave something other than the failure made on purpose.
            const auto real = [&] {
                return got.size() - static_cast<std::size_t>(std::ranges::count(got, "bad_alloc"));
            };
            while (got.size() < 4 && real() < 2) got.push_back(read_or_error(loop, stream));
            ::close(ends[1]);
            std::erase(got, "bad_alloc");
            SCOPED_TRACE(sweep + ", allocation " + std::to_string(cases + 1) + " failed");
            ASSERT_EQ(got.size(), 2u);
            if (got[0] == payload) {
                EXPECT_EQ(got, in_step);
                ++stayed_in_step;
            } else {
                EXPECT_EQ(got, failed);
                ++ended;
            }
        }
        EXPECT_GE(cases, 4u) << sweep << ": the reads allocate";
        EXPECT_GT(stayed_in_step, 0u) << sweep;
        ended_in_all += ended;
        test::report_figure("allocation faults, " + sweep + ": " + std::to_string(cases) + " cases (" +
                            std::to_string(stayed_in_step) + " in step, " + std::to_string(ended) + " ended)");
    }
    EXPECT_GT(ended_in_all, 0u) << "losing the kept bytes ends the stream";
}

}  // namespace
}  // namespace quillet
