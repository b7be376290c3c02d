/*
 * Grows the two output buffers: ReusedOutput doubles a vector that it never shrinks, while
 * FreshOutput maps at least 64 KiB, doubles through mremap and unmaps it all on release.
 */
#include "output_buffers.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace bench {

char* ReusedOutput::extend(std::size_t n) {
    if (size_ + n > bytes_.size()) bytes_.resize(std::max(2 * bytes_.size(), size_ + n));
    size_ += n;
    return bytes_.data() + size_ - n;
}

char* FreshOutput::extend(std::size_t n) {
    if (size_ + n > capacity_) {
        // Example: capacity 64 KiB, size 60 KiB and n 8 KiB give max(128, 68, 64) = 128 KiB.
        std::size_t capacity = std::max({capacity_ * 2, size_ + n, std::size_t{64} << 10});
        void* grown = data_ ? ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE)
                            : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // A failed map or remap ends the process, so extend never returns null.
        if (grown == MAP_FAILED) std::abort();
        data_ = static_cast<char*>(grown);
        capacity_ = capacity;
    }
    size_ += n;
    return data_ + size_ - n;
}

void FreshOutput::release() {
    if (data_) ::munmap(data_, capacity_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

}  // namespace bench
