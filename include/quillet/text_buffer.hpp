#pragma once
// A growable byte buffer for collected reply text. By default large buffers live in their
// own mapping and grow with mremap, so growing never copies the text or touches pages
// that have not been written: a long output costs one pass over fresh memory here. A
// caller that wants the text in memory of its own (the storage of a Python str, say)
// hands the buffer a TextStorage, which then places and releases the bytes.
//
// The buffer also keeps whether its text is all ASCII: append() looks at what it adds,
// and a writer that fills data() itself reports non-ASCII bytes with note_non_ascii().

#include <cstddef>
#include <string>
#include <string_view>

namespace quillet {

class TextStorage {
public:
    // Room for at least `capacity` bytes, of which the first `size` at `data` (null when
    // nothing is held yet) are kept; may move them. Sets `capacity` to the room given.
    // Throws when there is no room (std::bad_alloc, or a fault of the storage's own).
    virtual char* grow(char* data, std::size_t size, std::size_t& capacity) = 0;
    virtual void release(char* data, std::size_t capacity) noexcept = 0;

protected:
    ~TextStorage() = default;
};

class TextBuffer {
public:
    TextBuffer() = default;
    explicit TextBuffer(TextStorage& storage) : storage_(&storage) {}
    explicit TextBuffer(std::string_view text) { append(text); }
    TextBuffer(TextBuffer&& other) noexcept { swap(other); }
    TextBuffer& operator=(TextBuffer&& other) noexcept {
        TextBuffer(std::move(other)).swap(*this);
        return *this;
    }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    ~TextBuffer() { release(); }

    const char* data() const { return data_; }
    char* data() { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {data_, size_}; }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }
    bool ascii() const { return ascii_; }
    const TextStorage* storage() const { return storage_; }

    // Makes room for `capacity` bytes in all; growth is geometric.
    void reserve(std::size_t capacity);
    // Sets the size to n bytes of which the ones past the old size were written through data().
    void set_size(std::size_t n) { size_ = n; }
    void append(std::string_view bytes);
    void note_non_ascii() { ascii_ = false; }
    void clear() {
        size_ = 0;
        ascii_ = true;
    }
    void swap(TextBuffer& other) noexcept;
    // Gives the bytes back to the storage (or frees them) and empties the buffer.
    void release() noexcept;
    // Forgets the bytes without giving them back: for a storage that has handed them on.
    void disown() noexcept;

    friend bool operator==(const TextBuffer& a, std::string_view b) { return a.view() == b; }

private:
    void regrow(std::size_t capacity);

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool mapped_ = false;
    bool ascii_ = true;
    TextStorage* storage_ = nullptr;  // none: malloc, then a mapping of its own
};

}  // namespace quillet
