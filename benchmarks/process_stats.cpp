/*
 * Reads measures of the running process: wall time through steady_clock, CPU time through
 * clock_gettime, minor faults through getrusage, and memory and descriptor counts from /proc/self
 * files. PeakGrowth needs start() before bytes(): start resets the high-water mark and records the
 * resident size it is measured from.
 */
#include "process_stats.hpp"

#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace bench {

namespace {

// The number of kB after "field:" in a /proc file of lines like "VmRSS:   1752 kB".
std::size_t kib_field(const char* file, std::string_view field) {
    std::ifstream in(file);
    std::string line;
    // The name must match exactly up to the colon, so "Rss" does not match "RssAnon"; stoul skips
    // the spaces and stops at " kB". A missing file or field gives 0.
    while (std::getline(in, line))
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::stoul(line.substr(field.size() + 1));
    return 0;
}

}  // namespace

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpu_seconds() {
    timespec t;
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

long minor_faults() {
    rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The kB count becomes bytes by a shift of 10: 1752 kB gives 1794048.
std::size_t resident_bytes() { return kib_field("/proc/self/smaps_rollup", "Rss") << 10; }

int open_descriptors() {
    int n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd"); it != std::filesystem::directory_iterator(); ++it)
        ++n;
    return n;
}

void PeakGrowth::start() {
    std::ofstream("/proc/self/clear_refs") << "5";  // the mark starts again from what is resident now
    base_ = kib_field("/proc/self/status", "VmRSS") << 10;
}

// Both counters are in kB, so each is shifted into bytes before the difference is taken.
std::size_t PeakGrowth::bytes() const { return (kib_field("/proc/self/status", "VmHWM") << 10) - base_; }

}  // namespace bench
