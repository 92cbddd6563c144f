// The loop of the network thread: runs an I/O context like io_context::run, and, given a poll
// window, keeps polling the sockets for a short while before it sleeps in the kernel while
// replies are due.
//
// On each reply a sleeping network thread has to be woken (tens of microseconds on a virtual
// machine whose idle CPUs halt), often longer than the rest of a loopback round trip. While a
// session's requests wait for replies, or a reply has just been handed on (its caller is about to
// send the next request), the loop polls without blocking (a look every few microseconds) for up
// to its window; a reply that arrives meanwhile is read at once. The window is learnt as the
// callers' is (spin_window.h): it widens while replies come soon after the loop fell asleep, and
// closes when they come late, so that a session waiting for slow replies costs no CPU. Polling
// also stops while it rarely catches a reply, or while the thread keeps losing its CPU during it
// (other threads want the CPUs), apart from an occasional try.
#pragma once

#include <utility>  // before Boost.Asio, which uses std::exchange
#include <boost/asio/io_context.hpp>
#include <chrono>

namespace vyx::remote {

// Runs until the context is stopped. Handlers that throw end this call, as they end run().
// A window of 0 sleeps whenever nothing is ready (plain run()).
void run_io_loop(boost::asio::io_context& io, std::chrono::nanoseconds largest_window);

// The largest window of the network thread: VYX_REMOTE_IO_POLL_US (microseconds, 0 to 1000)
// when set, else 0: no polling. On the shared virtual machines measured (plugins/remote and
// bench/remote READMEs) a polling network thread took CPU from the threads that produce the
// replies and made calls slower; where CPUs are free for it, 100 suits exchanges of small
// messages.
std::chrono::nanoseconds io_poll_window();

}  // namespace vyx::remote
