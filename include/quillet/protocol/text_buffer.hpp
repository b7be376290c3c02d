#pragma once
// A growable byte buffer for collected reply text. Large buffers live in their own
// mapping and grow with mremap, so growing never copies the text or touches pages
// that have not been written: a long output costs one pass over fresh memory here.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillet {

class TextBuffer {
public:
    TextBuffer() = default;
    explicit TextBuffer(std::string_view text) { append(text); }
    TextBuffer(TextBuffer&& other) noexcept { swap(other); }
    TextBuffer& operator=(TextBuffer&& other) noexcept {
        TextBuffer(std::move(other)).swap(*this);
        return *this;
    }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    ~TextBuffer();

    const char* data() const { return data_; }
    char* data() { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {data_, size_}; }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }

    // Makes room for `capacity` bytes in all; growth is geometric.
    void reserve(std::size_t capacity);
    // Sets the size to n bytes of which the ones past the old size were written through data().
    void set_size(std::size_t n) { size_ = n; }
    void append(std::string_view bytes);
    void clear() { size_ = 0; }
    void swap(TextBuffer& other) noexcept;

    friend bool operator==(const TextBuffer& a, std::string_view b) { return a.view() == b; }

private:
    void regrow(std::size_t capacity);

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool mapped_ = false;
};

}  // namespace quillet
