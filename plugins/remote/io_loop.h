// The loop of the network thread: runs an I/O context like io_context::run, but while replies
// are due it keeps polling the sockets for a short window before it sleeps in the kernel.
//
// On each reply a sleeping network thread has to be woken (tens of microseconds on a virtual
// machine whose idle CPUs halt), often longer than the rest of a loopback round trip. While a
// session's requests wait for replies, or a reply has just been handed on (its caller is about to
// send the next request), the loop polls without blocking for up to its window; a reply that
// arrives meanwhile is read at once. The window is learnt as the callers' is (spin_window.h): it
// widens while replies come soon after the loop fell asleep, and closes when they come late, so
// that a session waiting for slow replies costs no CPU.
#pragma once

#include <utility>  // before Boost.Asio, which uses std::exchange
#include <boost/asio/io_context.hpp>
#include <chrono>

namespace client_plugin {

// Runs until the context is stopped. Handlers that throw end this call, as they end run().
// A window of 0 sleeps whenever nothing is ready (plain run()).
void run_io_loop(boost::asio::io_context& io, std::chrono::nanoseconds largest_window);

// The largest window of the network thread: VYX_REMOTE_IO_POLL_US (microseconds, 0 to 1000)
// when set, else the callers' largest window (100 microseconds).
std::chrono::nanoseconds io_poll_window();

}  // namespace client_plugin
