#pragma once
// The TCP connect of every client connection: one deadline covers the host-name lookup
// and all attempts together. A numeric host is connected to directly, with no thread; a
// host name is looked up on a worker of the loop's pool.

#include <memory>
#include <string_view>

#include <quillet/event_loop.hpp>
#include <quillet/hdc_error.hpp>
#include <quillet/task.hpp>

#include "io/packet_stream.hpp"

namespace quillet {

// The connected stream. No socket option is set on it.
Task<Result<std::unique_ptr<PacketStream>>> tcp_connect(EventLoop& loop, std::string_view addr);

}  // namespace quillet
