/*
 * Checks that TextBuffer holds appended bytes in blocks from its storage, and gives them back when
 * destroyed or released. Moving hands the same block and storage on, and disown leaves the block
 * with the storage for the caller to free. ascii stays true until a byte above 0x7F is appended
 * and returns after clear.
 */
#include <quillet/text_buffer.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "protocol/counting_storage.hpp"

namespace quillet {
namespace {

using test::CountingStorage;

TEST(TextBuffer, AStorageHoldsTheBytesUntilTheBufferGivesThemBack) {
    CountingStorage storage;
    {
        TextBuffer buffer(storage);
        buffer.append("abc");
        buffer.append(std::string(5000, 'x'));
        EXPECT_EQ(buffer.view(), "abc" + std::string(5000, 'x'));
        // Growing from 3 bytes to 5003 asked the storage to grow at least twice.
        EXPECT_GE(storage.grown, 2);
        TextBuffer moved(std::move(buffer));
        EXPECT_EQ(moved.storage(), &storage);
        EXPECT_EQ(storage.live, 1);
    }
    EXPECT_EQ(storage.live, 0);
    TextBuffer released(storage);
    released.append("x");
    released.release();
    EXPECT_EQ(storage.live, 0);
    EXPECT_TRUE(released.empty());
}

TEST(TextBuffer, DisownKeepsTheBytesWithTheStorage) {
    CountingStorage storage;
    char* kept;
    {
        TextBuffer buffer(storage);
        buffer.append("handed over");
        kept = buffer.data();
        buffer.disown();
        EXPECT_TRUE(buffer.empty());
    }
    EXPECT_EQ(storage.live, 1);
    // The disowned block is freed here by hand, since no buffer owns it any more.
    storage.release(kept, 0);
}

TEST(TextBuffer, AsciiUntilAByteAboveSevenBitsIsAdded) {
    // The high byte is tried at the first and last positions of a 41-byte append and on either
    // side of 8 and 16.
    for (std::size_t at : {0u, 7u, 8u, 15u, 16u, 17u, 40u}) {
        std::string bytes(41, 'a');
        TextBuffer buffer;
        buffer.append(bytes);
        EXPECT_TRUE(buffer.ascii());
        bytes[at] = '\x80';
        buffer.append(bytes);
        EXPECT_FALSE(buffer.ascii()) << at;
        EXPECT_EQ(buffer.view().substr(41), bytes);
        buffer.clear();
        EXPECT_TRUE(buffer.ascii());
    }
}

}  // namespace
}  // namespace quillet
