#pragma once
// Runs library coroutines on a fresh event loop, for tests of the asynchronous layer.

#include <gtest/gtest.h>

#include <dirent.h>

#include <thread>

#include <quillet/async_hdc_client.hpp>
#include <quillet/event_loop.hpp>

#include "io/deadlines.hpp"
#include "io/loop_access.hpp"
#include "io/resolver_pool.hpp"
#include "io/tcp_connect.hpp"

namespace quillet::test {

struct Loop {
    std::unique_ptr<EventLoop> loop = std::move(*EventLoop::create());

    template <class T> T run(Task<T> task) { return loop->run(std::move(task)); }

    // A connected client with its handshake done; fails the test otherwise.
    AsyncHdcClient client(const std::string& addr) {
        auto c = run(AsyncHdcClient::connect(*loop, addr));
        if (!c) ADD_FAILURE() << "connect failed: " << c.error().to_string();
        return std::move(*c);
    }

    // The lookup workers alive now; none before the first lookup.
    std::size_t live_workers() const {
        const ResolverPool* pool = detail::LoopAccess::started_resolvers(*loop);
        return pool ? pool->live_workers() : 0;
    }

    // A bare stream, for tests of the framing alone.
    std::unique_ptr<PacketStream> stream(const std::string& addr) {
        auto s = run(tcp_connect(*loop, addr));
        if (!s) ADD_FAILURE() << "connect failed: " << s.error().to_string();
        return std::move(*s);
    }
};

// Shortens one timeout for the life of the object.
struct ShortTimeout {
    TimeoutName which;
    ShortTimeout(TimeoutName w, milliseconds value) : which(w) { seams::set_timeout(w, value); }
    ~ShortTimeout() { seams::set_timeout(which, milliseconds(0)); }
};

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

// A handshake record as the peer sends it for {"handshake": L}.
inline std::string peer_record(std::size_t length) {
    std::string r = "OHOS HDC";
    for (std::size_t i = 8; i < length; ++i) r += static_cast<char>((i * 7 + 1) % 256);
    return r.substr(0, length);
}

}  // namespace quillet::test
