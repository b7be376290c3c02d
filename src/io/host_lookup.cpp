/*
 * Hands a blocking resolve_host call to the loop's resolver pool and waits for it in a coroutine.
 * The task and the worker's closure share one Lookup: the worker stores its result under the
 * mutex, then writes to the eventfd. The task loops: it checks for a result, then the deadline,
 * then polls the eventfd.
 */
#include "io/host_lookup.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>

#include "io/descriptor.hpp"
#include "io/loop_access.hpp"
#include "io/readiness.hpp"
#include "io/resolver_pool.hpp"

namespace quillet {

namespace {

// Shared by the waiting task and the worker.
struct Lookup {
    std::mutex mutex;
    std::optional<Result<Endpoints>> result;
    Descriptor wake;
};

}  // namespace

Task<std::optional<Result<Endpoints>>> look_up(EventLoop& loop, HostAndPort target, Clock::time_point deadline) {
    auto lookup = std::make_shared<Lookup>();
    lookup->wake = Descriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!lookup->wake) co_return fail(HdcError::os(errno));
    detail::LoopAccess::resolvers(loop).submit([lookup, target = std::move(target)] {
        auto result = resolve_host(target);
        {
            std::lock_guard lock(lookup->mutex);
            lookup->result = std::move(result);
        }
        // An eventfd write must be exactly eight bytes; it adds one to the counter and makes the
        // descriptor readable.
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(lookup->wake.get(), &one, sizeof one);
    });
    // An answer that has come is taken even when the deadline has passed meanwhile.
    for (;;) {
        {
            std::lock_guard lock(lookup->mutex);
            if (lookup->result) co_return std::move(*lookup->result);
        }
        if (Clock::now() >= deadline) co_return std::nullopt;
        co_await Readiness(loop, lookup->wake.get(), POLLIN, deadline);
    }
}

}  // namespace quillet
