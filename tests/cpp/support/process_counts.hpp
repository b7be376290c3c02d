#pragma once
// The threads and descriptors of the test process, for tests that check nothing is left
// behind.

#include <dirent.h>

#include <cstddef>
#include <thread>

namespace quillet::test {

inline std::size_t count_entries(const char* dir) {
    std::size_t n = 0;
    if (DIR* d = ::opendir(dir)) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}
// ThreadSanitizer starts a thread of its own beside the process's first other thread; one
// thread started and joined before the first count has it there already, so that a count
// taken before a test's first thread matches one taken after.
inline std::size_t thread_count() {
    static const bool settled = (std::thread([] {}).join(), true);
    static_cast<void>(settled);
    return count_entries("/proc/self/task");
}
inline std::size_t fd_count() { return count_entries("/proc/self/fd"); }

}  // namespace quillet::test
