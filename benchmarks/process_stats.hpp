#pragma once
// What the benchmark programs read about their own process: clocks, page faults,
// resident memory and the growth of its high-water mark, open descriptors.

#include <cstddef>

namespace bench {

double wall_seconds();
double cpu_seconds();  // user and system time of every thread of the process
long minor_faults();
// Counted page by page (smaps_rollup), where the kernel's running counters may be off
// by a few hundred KiB.
std::size_t resident_bytes();
int open_descriptors();

// How far the high-water mark of resident memory rose above what was resident at
// start(), from the kernel's running counters (the only ones with a high-water mark).
class PeakGrowth {
public:
    void start();
    std::size_t bytes() const;

private:
    std::size_t base_ = 0;
};

}  // namespace bench
