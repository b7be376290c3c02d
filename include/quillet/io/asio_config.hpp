#pragma once
// Read before anything else by every file that sees Asio (the quillet::asio target gives
// it as a forced include), so that every translation unit, a consumer's too, agrees on
// one configuration of Asio's inline code.
//
// No timerfd in the reactor: the library sets no Asio timer (a deadline is the timeout
// of epoll_wait, see event_loop.hpp), and Asio's timers would still work without one,
// through that same timeout. Per client that is one descriptor less and three system
// calls less (timerfd_create, its epoll_ctl, its close).

#include <asio/detail/config.hpp>

#undef ASIO_HAS_TIMERFD
