/*
 * Checks FrameReader, which reads length-prefixed frames from a stream arriving in arbitrary
 * pieces and appends each payload to the caller's TextBuffer. The test Feeder asks want for room,
 * copies bytes in, and reports them through advance until it returns true. The tests cover four
 * things: every split giving the same payloads, resuming after an abandoned read, a refused length
 * consuming only its header, and reset dropping a partial payload.
 */
#include <quillet/protocol/packet/frame_reader.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include <quillet/protocol/packet/frame_header.hpp>

namespace quillet {
namespace {

// Builds one frame: the 4-byte header from encode_frame_header, followed by the payload.
std::string framed(std::string_view payload) {
    unsigned char header[4];
    encode_frame_header(static_cast<std::uint32_t>(payload.size()), header);
    return std::string(reinterpret_cast<char*>(header), 4) + std::string(payload);
}

// Feeds `stream` in pieces of at most `piece` bytes, as recv would deliver them.
struct Feeder {
    // A borrowed view, so the stream must outlive the feeder.
    std::string_view stream;
    std::size_t at = 0;
    // Reads one frame into dst; false when the stream ran dry first.
    bool read(FrameReader& reader, TextBuffer& dst, std::size_t piece, Result<bool>* failure = nullptr) {
        // Returns false once the stream runs dry, leaving the reader mid-frame for a later call to
        // finish.
        while (at < stream.size()) {
            auto room = reader.want(dst);
            // Never more than the reader asked for, the piece size, or what is left, so a frame's
            // header and payload may each be split anywhere.
            std::size_t n = std::min({room.size(), piece, stream.size() - at});
            std::memcpy(room.data(), stream.data() + at, n);
            at += n;
            // advance gives an error for a refused length, true once the frame is complete, and
            // false while more bytes are needed.
            auto done = reader.advance(dst, n);
            if (!done) {
                if (failure) *failure = std::move(done);
                return false;
            }
            if (*done) return true;
        }
        return false;
    }
};

// The maximum length 523264 is accepted, while one more, the all-ones length and zero are refused.
// Outgoing sizes share the same limit but fail as buffer errors.
TEST(FrameHeader, LengthChecks) {
    const unsigned char max[] = {0x00, 0x07, 0xFC, 0x00}, over[] = {0x00, 0x07, 0xFC, 0x01},
                        all[] = {0xFF, 0xFF, 0xFF, 0xFF}, zero[] = {0, 0, 0, 0};
    EXPECT_EQ(decode_frame_length(max), 523264u);
    EXPECT_EQ(decode_frame_length(over).error().to_string(),
              "Protocol error: Packet size 523265 exceeds maximum 523264");
    EXPECT_EQ(decode_frame_length(all).error().to_string(),
              "Protocol error: Packet size 4294967295 exceeds maximum 523264");
    EXPECT_EQ(decode_frame_length(zero).error().to_string(), "Protocol error: Received zero-length packet");
    EXPECT_TRUE(check_outgoing_size(523264));
    EXPECT_EQ(check_outgoing_size(523265).error().to_string(),
              "Buffer error: Data size 523265 exceeds maximum packet size 523264");
}

TEST(FrameReader, AnySplitOfTheStreamGivesTheSamePackets) {
    // A fixed seed keeps the 200 random payloads of 1 to 3000 bytes the same on every run.
    std::mt19937 random(7);
    std::vector<std::string> payloads;
    std::string stream;
    for (int i = 0; i < 200; ++i) {
        std::string p(1 + random() % 3000, '\0');
        for (auto& c : p) c = static_cast<char>(random());
        stream += framed(p);
        payloads.push_back(std::move(p));
    }
    // Pieces of 1, 3 and 5 bytes split headers across receives, 4 lines up with them, and large
    // pieces bring many frames at once.
    for (std::size_t piece : {1u, 3u, 4u, 5u, 1000u, 100000u}) {
        FrameReader reader;
        Feeder feeder{stream};
        for (const auto& p : payloads) {
            // A buffer already holding text shows that payloads are appended, not written over.
            TextBuffer dst("prefix");
            ASSERT_TRUE(feeder.read(reader, dst, piece));
            EXPECT_EQ(dst.view(), "prefix" + p);
        }
        // After the last frame, nothing is left half-read.
        EXPECT_TRUE(reader.idle());
    }
}

TEST(FrameReader, AbandonedReadResumesIntoTheNextBuffer) {
    std::string stream = framed("hello world") + framed("next");
    // Every cut from 1 to 14 falls inside the first 15-byte frame, in its header or its payload.
    // After abandon, the rest of that frame must land in a fresh buffer.
    for (std::size_t cut = 1; cut < 15; ++cut) {
        FrameReader reader;
        TextBuffer first("collected");
        Feeder partial{std::string_view(stream).substr(0, cut)};
        ASSERT_FALSE(partial.read(reader, first, 2));
        // abandon takes back whatever partial payload was appended to first, yet the reader keeps
        // its place in the frame.
        reader.abandon(first);
        EXPECT_EQ(first.view(), "collected") << cut;  // nothing of the unfinished packet is shown

        Feeder rest{std::string_view(stream).substr(cut)};
        TextBuffer second;
        ASSERT_TRUE(rest.read(reader, second, 3)) << cut;
        EXPECT_EQ(second.view(), "hello world");
        TextBuffer third;
        ASSERT_TRUE(rest.read(reader, third, 3));
        EXPECT_EQ(third.view(), "next");
    }
}

// A zero length is refused after its four bytes are consumed, so the next read starts at the
// following frame.
TEST(FrameReader, RefusedLengthsConsumeTheirHeaderOnly) {
    std::string stream = std::string(4, '\0') + framed("after");
    FrameReader reader;
    Feeder feeder{stream};
    TextBuffer dst;
    Result<bool> failure = false;
    ASSERT_FALSE(feeder.read(reader, dst, 100, &failure));
    EXPECT_EQ(failure.error().to_string(), "Protocol error: Received zero-length packet");
    ASSERT_TRUE(feeder.read(reader, dst, 100));
    EXPECT_EQ(dst.view(), "after");
}

TEST(FrameReader, ResetDropsThePartialPayload) {
    std::string stream = framed("abcdef");
    FrameReader reader;
    TextBuffer dst("x");
    // Seven bytes give the header and three payload bytes. reset removes those bytes from dst and
    // leaves the reader idle, with nothing to resume.
    Feeder feeder{std::string_view(stream).substr(0, 7)};
    ASSERT_FALSE(feeder.read(reader, dst, 100));
    reader.reset(dst);
    EXPECT_EQ(dst.view(), "x");
    EXPECT_TRUE(reader.idle());
}

}  // namespace
}  // namespace quillet
