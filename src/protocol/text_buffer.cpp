/*
 * Manages a growable byte buffer whose memory comes from one of three places: an attached storage_
 * object when set, a private anonymous mapping once the capacity reaches MAPPED_FROM, or else the
 * C heap. release returns the memory to whichever owns it. reserve grows geometrically and regrow
 * moves the bytes. Once any non-ASCII byte has been appended, ascii_ stays false.
 */
#include <quillet/text_buffer.hpp>

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "protocol/utf8.hpp"

namespace quillet {

namespace {

// From this size on a buffer gets a mapping of its own.
constexpr std::size_t MAPPED_FROM = 256 * 1024;
constexpr std::size_t PAGE = 4096;

// PAGE is a power of two, so the mask rounds up: 300000 becomes 303104.
std::size_t round_to_page(std::size_t n) { return (n + PAGE - 1) & ~(PAGE - 1); }

}  // namespace

void TextBuffer::release() noexcept {
    if (data_) {
        if (storage_)
            storage_->release(data_, capacity_);
        else if (mapped_)
            ::munmap(data_, capacity_);
        else
            std::free(data_);
    }
    disown();
}

// Forgets the memory without freeing it; storage_ is kept, and the empty buffer counts as ASCII
// again.
void TextBuffer::disown() noexcept {
    data_ = nullptr;
    size_ = capacity_ = 0;
    mapped_ = false;
    ascii_ = true;
}

void TextBuffer::swap(TextBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(mapped_, other.mapped_);
    std::swap(ascii_, other.ascii_);
    std::swap(storage_, other.storage_);
}

void TextBuffer::reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    // Doubles from at least 64 unless the request is larger: from a capacity of 100, asking 150
    // gives 200 and asking 500 gives 500.
    std::size_t grown = capacity_ < 64 ? 64 : capacity_ * 2;
    regrow(grown > capacity ? grown : capacity);
}

void TextBuffer::regrow(std::size_t capacity) {
    if (storage_) {
        data_ = storage_->grow(data_, size_, capacity);
    } else if (capacity >= MAPPED_FROM) {
        capacity = round_to_page(capacity);
        void* p;
        // Capacity only grows, so a mapped buffer stays mapped; mremap resizes it, moving it when
        // needed.
        if (mapped_) {
            p = ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
        } else {
            p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            // Leaving the heap: the heap block is copied and freed only once the new mapping
            // exists.
            if (p != MAP_FAILED && data_) {
                std::memcpy(p, data_, size_);
                std::free(data_);
            }
        }
        // On failure data_ and capacity_ are still the old ones, so the contents survive the
        // exception.
        if (p == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<char*>(p);
        mapped_ = true;
    } else {
        void* p = std::realloc(data_, capacity);
        if (!p) throw std::bad_alloc();
        data_ = static_cast<char*>(p);
    }
    capacity_ = capacity;
}

void TextBuffer::append(std::string_view bytes) {
    if (bytes.empty()) return;
    reserve(size_ + bytes.size());
    // copy_ascii copies every byte and counts the leading ASCII ones; a shorter count means some
    // byte was non-ASCII.
    if (utf8::copy_ascii(data_ + size_, bytes.data(), bytes.size()) < bytes.size()) ascii_ = false;
    size_ += bytes.size();
}

}  // namespace quillet
