#pragma once
// A TextStorage that counts what it hands out and takes back.

#include <cstdlib>
#include <new>

#include <quillet/text_buffer.hpp>

namespace quillet::test {

struct CountingStorage final : TextStorage {
    int grown = 0;
    int live = 0;  // blocks handed out and not given back

    char* grow(char* data, std::size_t, std::size_t& capacity) override {
        ++grown;
        if (!data) ++live;
        void* p = std::realloc(data, capacity);
        if (!p) throw std::bad_alloc();
        return static_cast<char*>(p);
    }
    void release(char* data, std::size_t) noexcept override {
        --live;
        std::free(data);
    }
};

}  // namespace quillet::test
