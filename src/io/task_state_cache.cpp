#include <new>

#include <quillet/task.hpp>

#include "protocol/per_thread.hpp"

namespace quillet::detail {

namespace {

// States are binned by size in 64-byte steps up to 1 KiB; a few of each are kept per thread.
// They come from the global operator new, like every allocation of the library, so that
// one replacement of it governs them all.
constexpr std::size_t STEP = 64;
constexpr std::size_t BINS = 16;
constexpr std::size_t KEPT_PER_BIN = 4;

struct Cache {
    void* states[BINS][KEPT_PER_BIN] = {};
    unsigned count[BINS] = {};
    ~Cache() {
        for (std::size_t b = 0; b < BINS; ++b)
            for (unsigned i = 0; i < count[b]; ++i) ::operator delete(states[b][i]);
    }
};

std::size_t bin_of(std::size_t size) { return (size + STEP - 1) / STEP - 1; }

}  // namespace

void* allocate_task_state(std::size_t size) {
    std::size_t bin = bin_of(size);
    if (bin >= BINS) return ::operator new(size);
    Cache* cache = PerThread<Cache>::get();  // none as the thread ends
    if (cache && cache->count[bin]) return cache->states[bin][--cache->count[bin]];
    return ::operator new((bin + 1) * STEP);
}

void free_task_state(void* state, std::size_t size) noexcept {
    std::size_t bin = bin_of(size);
    // A thread that has made no state (a task moved here from another thread) keeps none.
    Cache* cache = bin < BINS ? PerThread<Cache>::existing() : nullptr;
    if (cache && cache->count[bin] < KEPT_PER_BIN) {
        cache->states[bin][cache->count[bin]++] = state;
        return;
    }
    ::operator delete(state);
}

}  // namespace quillet::detail
