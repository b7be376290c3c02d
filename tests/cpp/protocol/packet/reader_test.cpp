#include "protocol/packet/reader.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "protocol/packet/feeder.hpp"

namespace quillet {
namespace {

using test::Feeder;
using test::packet_of;

// Random payloads of every size class (1 byte, small, around the point where a payload is
// received straight into the caller's buffer, the largest), in pieces from 1 byte to more
// than the read-ahead buffer holds: always the same packets, and nothing left over.
TEST(PacketReader, AnySplitOfTheStreamGivesTheSamePackets) {
    std::mt19937 random(7);
    const std::size_t sizes[] = {1, 2, 3, 4095, PacketReader::DIRECT_FROM - 1, PacketReader::DIRECT_FROM,
                                 PacketReader::DIRECT_FROM + 1, 65536, MAX_PACKET_SIZE};
    std::vector<std::string> payloads;
    std::string stream;
    for (int i = 0; i < 120; ++i) {
        std::size_t size = i < 40 ? sizes[i % std::size(sizes)] : 1 + random() % 3000;
        std::string p(size, '\0');
        for (auto& c : p) c = static_cast<char>(random());
        stream += packet_of(p);
        payloads.push_back(std::move(p));
    }
    for (std::size_t piece : {1u, 3u, 4u, 5u, 1000u, 100000u, 1000000u}) {
        PacketReader reader;
        Feeder feeder{stream};
        for (const auto& p : payloads) {
            TextBuffer dst("prefix");
            ASSERT_TRUE(feeder.read(reader, dst, piece)) << piece;
            ASSERT_EQ(dst.view(), "prefix" + p) << piece;
        }
        EXPECT_TRUE(reader.idle());
        EXPECT_EQ(feeder.at, stream.size());
    }
}

// One receive brings many small packets; later reads take them without receiving.
TEST(PacketReader, OneReceiveServesSeveralPackets) {
    const std::string stream =
        packet_of("one") + packet_of("two") + packet_of(std::string(3000, 'x')) + packet_of("four");
    PacketReader reader;
    Feeder feeder{stream};
    TextBuffer first;
    ASSERT_TRUE(feeder.read(reader, first, stream.size()));
    EXPECT_EQ(first.view(), "one");
    EXPECT_EQ(feeder.receives, 1u);
    for (const std::string& expected : {std::string("two"), std::string(3000, 'x'), std::string("four")}) {
        TextBuffer next;
        ASSERT_TRUE(feeder.read(reader, next, stream.size()));
        EXPECT_EQ(next.view(), expected);
    }
    EXPECT_EQ(feeder.receives, 1u);
    EXPECT_TRUE(reader.idle());
}

// A long payload goes straight into the caller's buffer, with little read-ahead behind it.
TEST(PacketReader, ALongPayloadIsReceivedInPlace) {
    const std::string payload(200000, 'p');
    const std::string stream = packet_of(payload) + packet_of("next");
    PacketReader reader;
    Feeder feeder{stream};
    TextBuffer dst;
    reader.begin(PayloadForm::Raw);
    ASSERT_FALSE(*reader.take(dst));
    auto room = reader.room(dst);
    EXPECT_EQ(room.payload.size(), 0u) << "the header comes first, through the read-ahead buffer";
    reader.filled(dst, feeder.fill(room, 6));  // the header and two payload bytes
    ASSERT_FALSE(*reader.take(dst));
    room = reader.room(dst);
    EXPECT_EQ(room.payload.size(), payload.size() - 2);
    EXPECT_EQ(room.ahead.size(), PacketReader::AHEAD_BEHIND_DIRECT);
    EXPECT_EQ(reinterpret_cast<char*>(room.payload.data()), dst.data() + 2);
    reader.filled(dst, feeder.fill(room, stream.size()));
    ASSERT_TRUE(*reader.take(dst));
    EXPECT_EQ(dst.view(), payload);
    TextBuffer next;
    ASSERT_TRUE(feeder.read(reader, next, 100));
    EXPECT_EQ(next.view(), "next");
}

// A deadline may cut a read at any byte, also while the next packets sit read ahead: the
// next read, of either form, carries on and loses nothing.
TEST(PacketReader, AbandonedReadResumesIntoTheNextBuffer) {
    const std::string code_ok("\xE9\x03ok", 4);
    const std::string stream = packet_of("hello world") + packet_of(code_ok) + packet_of("next");
    for (std::size_t cut = 0; cut < stream.size(); ++cut) {
        for (PayloadForm resumed : {PayloadForm::Raw, PayloadForm::ReplyText}) {
            const std::vector<std::string> expected = {"hello world", resumed == PayloadForm::Raw ? code_ok : "ok",
                                                       "next"};
            PacketReader reader;
            Feeder feeder{stream};
            feeder.limit = cut;
            std::vector<std::string> got;
            for (;;) {
                TextBuffer dst("collected");
                if (!feeder.read(reader, dst, 9, resumed)) {
                    reader.abandon(dst);
                    EXPECT_EQ(dst.view(), "collected") << cut;  // nothing of the unfinished packet is shown
                    break;
                }
                got.push_back(std::string(dst.view().substr(9)));
            }
            feeder.limit = stream.size();
            while (got.size() < expected.size()) {
                TextBuffer dst;
                ASSERT_TRUE(feeder.read(reader, dst, 3, resumed)) << cut;
                got.push_back(dst.str());
            }
            EXPECT_EQ(got, expected) << cut;
            EXPECT_TRUE(reader.idle());
        }
    }
}

// Cut inside the reply code, and inside a multi-byte character, of a packet read as text.
TEST(PacketReader, AbandonedReplyTextResumesWithItsCodeAndCharacters) {
    const std::string payload = std::string("\x01\x00", 2) + "caf\xC3\xA9 " + std::string(20000, 'z') + "\xE2\x82\xAC";
    const std::string stream = packet_of(payload);
    for (std::size_t cut : {4u, 5u, 6u, 7u, 9u, 10u, 11u, 5000u, 20012u, 20013u, 20014u}) {
        PacketReader reader;
        Feeder feeder{stream};
        TextBuffer dst("x");
        feeder.limit = cut;
        ASSERT_FALSE(feeder.read(reader, dst, 7, PayloadForm::ReplyText));
        reader.abandon(dst);
        ASSERT_EQ(dst.view(), "x");
        feeder.limit = stream.size();
        ASSERT_TRUE(feeder.read(reader, dst, 100000, PayloadForm::ReplyText)) << cut;
        EXPECT_EQ(dst.view().substr(0, 1), "x") << cut;
        EXPECT_EQ(dst.view().substr(1), std::string_view(payload).substr(2)) << cut;
        EXPECT_FALSE(dst.ascii());
    }
}

TEST(PacketReader, RefusedLengthsConsumeTheirHeaderOnly) {
    const std::string stream = std::string(4, '\0') + packet_of("after") + std::string("\x00\x07\xFC\x01", 4) + "rest";
    PacketReader reader;
    Feeder feeder{stream};
    TextBuffer dst;
    Result<bool> failure = false;
    ASSERT_FALSE(feeder.read(reader, dst, 100, PayloadForm::Raw, &failure));
    EXPECT_EQ(failure.error().to_string(), "Protocol error: Received zero-length packet");
    ASSERT_TRUE(feeder.read(reader, dst, 100));
    EXPECT_EQ(dst.view(), "after");
    ASSERT_FALSE(feeder.read(reader, dst, 100, PayloadForm::Raw, &failure));
    EXPECT_EQ(failure.error().to_string(), "Protocol error: Packet size 523265 exceeds maximum 523264");
    // Out of step: the next read takes "rest" as a length, whatever it says.
    ASSERT_FALSE(feeder.read(reader, dst, 100, PayloadForm::Raw, &failure));
    EXPECT_EQ(failure.error().to_string(), "Protocol error: Packet size 1919251316 exceeds maximum 523264");
}

TEST(PacketReader, DiscardDropsThePartialPacketAndWhatWasReadAhead) {
    const std::string stream = packet_of("abcdef") + packet_of("gh");
    PacketReader reader;
    TextBuffer dst("x");
    Feeder feeder{stream};
    feeder.limit = 9;
    ASSERT_FALSE(feeder.read(reader, dst, 100));
    reader.discard(dst);
    EXPECT_EQ(dst.view(), "x");
    EXPECT_TRUE(reader.idle());
    Feeder fresh{packet_of("new")};
    ASSERT_TRUE(fresh.read(reader, dst, 100));
    EXPECT_EQ(dst.view(), "xnew");
}

// Reply text: the reply codes and their neighbours, strict UTF-8, the ASCII note.

// The payload read as reply text after "collected", once in one receive and once a byte
// at a time; both must agree.
std::string reply_text(const std::string& payload) {
    std::string results[2];
    for (std::size_t piece : {std::size_t{1}, payload.size() + 4}) {
        PacketReader reader;
        Feeder feeder{packet_of(payload)};
        TextBuffer buffer("collected");
        Result<bool> failure = false;
        std::string& result = results[piece == 1];
        if (!feeder.read(reader, buffer, piece, PayloadForm::ReplyText, &failure)) {
            EXPECT_EQ(buffer.view(), "collected") << "a failure leaves what came before";
            EXPECT_TRUE(reader.idle()) << "the packet is consumed";
            result = "error: " + failure.error().to_string();
        } else {
            result = std::string(buffer.view().substr(9));
        }
    }
    EXPECT_EQ(results[0], results[1]);
    return results[0];
}

std::string code(std::uint16_t value) { return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)}; }

TEST(ReplyText, ReplyCodesAndTheirNeighbours) {
    for (std::uint16_t removed :
         {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 13, 14, 1001, 1002, 1003, 2000, 2001, 3000, 3003, 3004}) {
        EXPECT_EQ(reply_text(code(removed) + "OK"), "OK") << removed;
        EXPECT_EQ(reply_text(code(removed)), "") << removed;
    }
    for (std::uint16_t kept : {3, 11, 12, 15, 1000, 1004, 1999, 2002, 3001, 3002, 3005}) {
        // A kept low code is text itself; a kept high code leaves an undecodable byte.
        std::string text = code(kept) + "OK";
        EXPECT_EQ(reply_text(text),
                  kept < 0x80 ? text : "error: UTF-8 error: invalid utf-8 sequence of 1 bytes from index 0")
            << kept;
    }
}

TEST(ReplyText, ShortPayloadsAndStrictUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"A", "A"},
        {std::string(1, '\0'), std::string(1, '\0')},
        {"\xC3", "error: UTF-8 error: incomplete utf-8 byte sequence from index 0"},
        {std::string("\x0B\x00\x41", 3), std::string("\x0B\x00\x41", 3)},
        {"\xE9\x03"
         "ab\xE4\xB8",
         "error: UTF-8 error: incomplete utf-8 byte sequence from index 2"},
        {std::string("\x09\x00text", 6), "text"},
        {"dev\xFF", "error: UTF-8 error: invalid utf-8 sequence of 1 bytes from index 3"},
    };
    for (const auto& [payload, text] : cases) EXPECT_EQ(reply_text(payload), text) << testing::PrintToString(payload);
}

TEST(ReplyText, AUtf8FailureCarriesTheBytesAfterTheCode) {
    PacketReader reader;
    Feeder feeder{packet_of("\xE9\x03"
                         "ab\xFF"
                         "c")};
    TextBuffer buffer;
    Result<bool> failed = false;
    ASSERT_FALSE(feeder.read(reader, buffer, 100, PayloadForm::ReplyText, &failed));
    const auto& bad = failed.error().as<HdcError::Utf8>();
    EXPECT_EQ(bad.bytes,
              "ab\xFF"
              "c");
    EXPECT_EQ(bad.index, 2u);
    EXPECT_EQ(bad.sequence_length, 1);
}

// Invalid or non-ASCII bytes anywhere in a long reply, whether they arrive through the
// read-ahead buffer or straight into the caller's buffer, and the ASCII note kept.
TEST(ReplyText, LongRepliesCheckedWhereverTheirBytesArrive) {
    const std::size_t size = 3 * PacketReader::DIRECT_FROM;
    for (std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{4093}, size / 2, size - 2, size - 1}) {
        for (std::string_view odd : {std::string_view("\xFF"), std::string_view("\xC3\xA9")}) {
            std::string payload(size, 'a');
            payload.replace(at, odd.size(), odd);
            for (std::size_t piece : {std::size_t{4096}, size + 4}) {
                PacketReader reader;
                Feeder feeder{packet_of(payload)};
                TextBuffer buffer;
                Result<bool> failure = false;
                bool whole = feeder.read(reader, buffer, piece, PayloadForm::ReplyText, &failure);
                if (odd.size() == 1) {
                    ASSERT_FALSE(whole) << at;
                    EXPECT_EQ(failure.error().as<HdcError::Utf8>().index, at) << at;
                } else {
                    ASSERT_TRUE(whole) << at;
                    EXPECT_EQ(buffer.view(), payload);
                    EXPECT_FALSE(buffer.ascii()) << at;
                }
            }
        }
    }
    PacketReader reader;
    Feeder feeder{packet_of(std::string(size, 'a'))};
    TextBuffer buffer;
    ASSERT_TRUE(feeder.read(reader, buffer, 4096, PayloadForm::ReplyText));
    EXPECT_TRUE(buffer.ascii());
}

}  // namespace
}  // namespace quillet
