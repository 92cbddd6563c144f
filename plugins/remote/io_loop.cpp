#include "io_loop.h"

#include <cstdlib>

#include "due_replies.h"
#include "spin_window.h"

namespace client_plugin {

std::chrono::nanoseconds io_poll_window() {
    static const std::chrono::nanoseconds window = [] {
        const char* text = std::getenv("VYX_REMOTE_IO_POLL_US");
        if (!text || !*text) return std::chrono::nanoseconds(SpinWindow::kMaxSpin);
        const long us = std::strtol(text, nullptr, 10);
        return std::chrono::nanoseconds(std::chrono::microseconds(us < 0 ? 0 : us > 1000 ? 1000 : us));
    }();
    return window;
}

void run_io_loop(boost::asio::io_context& io, std::chrono::nanoseconds largest_window) {
    using Clock = std::chrono::steady_clock;
    DueReplies& due = boost::asio::use_service<DueReplies>(io);
    SpinWindow window;
    // Replies taken before the loop last went to sleep: one taken since says that its caller
    // may be about to send the next request.
    uint64_t answered_mark = due.answered();
    while (!io.stopped()) {
        if (io.poll() > 0) continue;  // everything ready has run; look again
        if (io.stopped()) return;
        const auto start = Clock::now();
        // Replies are flowing: some are due, or one was taken since the loop last slept.
        const bool flowing = due.due() > 0 || due.answered() != answered_mark;
        const auto limit = std::min(window.window(), largest_window);
        if (flowing && limit.count() > 0) {
            const auto end = start + limit;
            bool ran = false;
            while (!ran && Clock::now() < end) {
                ran = io.poll() > 0;
                if (!ran) SpinWindow::relax();
            }
            if (ran) continue;
        }
        answered_mark = due.answered();
        io.run_one();  // sleeps until something is ready
        // A sleep that ended with a reply tells whether a longer window would have caught it.
        if (flowing && due.answered() != answered_mark)
            window.learn(Clock::now() - start, largest_window - SpinWindow::kMaxSpin);
    }
}

}  // namespace client_plugin
