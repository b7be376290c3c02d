#include "protocol/packet/read_ahead.hpp"

#include <cstring>
#include <new>

#include "protocol/per_thread.hpp"

namespace quillet {

namespace {

// Buffers kept per thread; any more are freed. They come from the global operator new,
// like every allocation of the library. One serves a thread that drives one
// connection at a time, the second a temporary connection beside it.
constexpr std::size_t KEPT = 2;

struct Cache {
    unsigned char* buffers[KEPT] = {};
    std::size_t count = 0;
    ~Cache() {
        for (std::size_t i = 0; i < count; ++i) ::operator delete(buffers[i]);
        count = 0;  // a connection destroyed later on this thread frees its own buffer
    }
};

}  // namespace

std::span<unsigned char> ReadAhead::room() {
    if (!buffer_) {
        Cache* cache = PerThread<Cache>::get();  // none as the thread ends
        if (cache && cache->count) {
            buffer_ = cache->buffers[--cache->count];
        } else {
            buffer_ = static_cast<unsigned char*>(::operator new(CAPACITY));
        }
    } else if (begin_) {
        std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    return {buffer_ + end_, CAPACITY - end_};
}

void ReadAhead::clear() noexcept {
    if (buffer_) {
        // A thread that has received nothing (a client moved here) keeps no buffer.
        Cache* cache = PerThread<Cache>::existing();
        if (cache && cache->count < KEPT)
            cache->buffers[cache->count++] = buffer_;
        else
            ::operator delete(buffer_);
    }
    buffer_ = nullptr;
    begin_ = end_ = 0;
}

}  // namespace quillet
