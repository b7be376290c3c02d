#pragma once
// The bytes received past the packet being read. A receive asks for as much as this
// buffer holds, so that one receive serves several packets, or a header with its payload.
// The buffer is lent from a small per-thread cache and given back whenever it holds
// nothing: an idle connection keeps no memory for it, and a busy thread reuses one warm
// buffer instead of faulting in a fresh one.

#include <cstddef>
#include <span>

namespace quillet {

class ReadAhead {
public:
    static constexpr std::size_t CAPACITY = 64 * 1024;

    ReadAhead() = default;
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead() { clear(); }

    std::size_t size() const { return end_ - begin_; }
    const unsigned char* data() const { return buffer_ + begin_; }
    // Takes `n` bytes from the front.
    void consume(std::size_t n) { begin_ += n; }
    // The free room at the end, after moving what is held to the front.
    std::span<unsigned char> room();
    // `n` bytes were received into the last room.
    void filled(std::size_t n) { end_ += n; }
    // Gives the buffer back when it holds nothing.
    void settle() noexcept {
        if (begin_ == end_) clear();
    }
    // Drops what is held and gives the buffer back.
    void clear() noexcept;

private:
    unsigned char* buffer_ = nullptr;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

}  // namespace quillet
