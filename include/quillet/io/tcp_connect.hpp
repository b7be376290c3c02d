#pragma once
// The TCP connect of every client connection: one deadline covers name resolution and
// all attempts together. A numeric address is connected to directly, with no thread; a
// host name is resolved on a worker of the loop's pool, whose result comes back by
// waking the loop. A resolution that outlives the deadline runs on and its result is
// dropped.

#include <asio/ip/tcp.hpp>
#include <memory>
#include <string_view>

#include <quillet/error/hdc_error.hpp>
#include <quillet/io/event_loop.hpp>
#include <quillet/io/packet_stream.hpp>
#include <quillet/io/task.hpp>

namespace quillet {

// The connected stream. No socket option is set on it.
Task<Result<std::unique_ptr<PacketStream>>> tcp_connect(EventLoop& runtime, std::string_view addr);

}  // namespace quillet
