#include <cstdlib>
#include <new>

#include "runtime/task.hpp"

namespace quillet::detail {

namespace {

// Frames are binned by size in 64-byte steps up to 1 KiB; a few of each are kept per thread.
constexpr std::size_t STEP = 64;
constexpr std::size_t BINS = 16;
constexpr std::size_t KEPT_PER_BIN = 4;

struct Cache {
    void* frames[BINS][KEPT_PER_BIN] = {};
    unsigned count[BINS] = {};
    ~Cache() {
        for (std::size_t b = 0; b < BINS; ++b)
            for (unsigned i = 0; i < count[b]; ++i) std::free(frames[b][i]);
    }
};

thread_local Cache cache;

std::size_t bin_of(std::size_t size) { return (size + STEP - 1) / STEP - 1; }

}  // namespace

void* allocate_frame(std::size_t size) {
    std::size_t bin = bin_of(size);
    if (bin < BINS && cache.count[bin]) return cache.frames[bin][--cache.count[bin]];
    void* frame = std::malloc(bin < BINS ? (bin + 1) * STEP : size);
    if (!frame) throw std::bad_alloc();
    return frame;
}

void free_frame(void* frame, std::size_t size) noexcept {
    std::size_t bin = bin_of(size);
    if (bin < BINS && cache.count[bin] < KEPT_PER_BIN) {
        cache.frames[bin][cache.count[bin]++] = frame;
        return;
    }
    std::free(frame);
}

}  // namespace quillet::detail
