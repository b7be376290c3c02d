#pragma once
// Runs library coroutines on a fresh event loop, for tests of the asynchronous layer.

#include <gtest/gtest.h>

#include <quillet/async_hdc_client.hpp>
#include <quillet/event_loop.hpp>

#include "io/deadlines.hpp"
#include "io/loop_access.hpp"
#include "io/resolver_pool.hpp"
#include "io/tcp_connect.hpp"
#include "support/result_text.hpp"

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

    // What the client reads next, bounded so that a wrong outcome cannot hang the test.
    std::string next_reply(AsyncHdcClient& client) {
        return text_or_error(run(client.read_response(Clock::now() + milliseconds(2000))));
    }
};

}  // namespace quillet::test
