#include "io_loop.h"

#include <time.h>

#include <cstdlib>

#include "due_replies.h"
#include "spin_window.h"

namespace vyx::remote {

std::chrono::nanoseconds io_poll_window() {
    static const std::chrono::nanoseconds window = [] {
        const char* text = std::getenv("VYX_REMOTE_IO_POLL_US");
        if (!text || !*text) return std::chrono::nanoseconds(0);
        const long us = std::strtol(text, nullptr, 10);
        return std::chrono::nanoseconds(std::chrono::microseconds(us < 0 ? 0 : us > 1000 ? 1000 : us));
    }();
    return window;
}

namespace {

// How often polling caught what it waited for, as a running share out of 256 (each poll weighs
// 1/8). Below a quarter the loop stops polling, but for one attempt in 16 that keeps the share
// up to date: on a machine whose CPUs are all taken, polling that rarely catches a reply only
// keeps the CPU from the threads that would produce it.
class CatchRate {
public:
    bool worth_polling() { return share_ >= kQuarter || ++skipped_ % 16 == 0; }
    void polled(bool caught) { share_ = share_ - share_ / 8 + (caught ? 256 / 8 : 0); }
    // A poll during which the thread lost its CPU for a while: the CPUs are wanted by others.
    void crowded() { share_ /= 2; }

private:
    static constexpr int kQuarter = 64;
    int share_ = 256;
    unsigned skipped_ = 0;
};

// Time between two looks at the sockets while polling.
constexpr std::chrono::nanoseconds kPollGap{3000};

// CPU time of the calling thread.
std::chrono::nanoseconds thread_cpu_time() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace

void run_io_loop(boost::asio::io_context& io, std::chrono::nanoseconds largest_window) {
    using Clock = std::chrono::steady_clock;
    DueReplies& due = boost::asio::use_service<DueReplies>(io);
    SpinWindow window;
    CatchRate rate;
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
        if (flowing && limit.count() > 0 && rate.worth_polling()) {
            const auto end = start + limit;
            const auto cpu_start = thread_cpu_time();
            bool ran = false;
            for (auto next = start; !ran;) {
                // Looking costs a system call that takes the locks the sender's delivery of a
                // reply takes too: look every few microseconds, not continuously.
                const auto now = Clock::now();
                if (now >= end) break;
                if (now >= next) {
                    ran = io.poll() > 0;
                    next = Clock::now() + kPollGap;
                }
                SpinWindow::relax();
            }
            rate.polled(ran);
            // Off its CPU for over a quarter of the poll: other threads wait for the CPUs.
            const auto wall = Clock::now() - start;
            if (wall - (thread_cpu_time() - cpu_start) > wall / 4) rate.crowded();
            if (ran) continue;
        }
        answered_mark = due.answered();
        io.run_one();  // sleeps until something is ready
        // A sleep that ended with a reply tells whether a longer window would have caught it.
        if (flowing && due.answered() != answered_mark)
            window.learn(Clock::now() - start, largest_window - SpinWindow::kMaxSpin);
    }
}

}  // namespace vyx::remote
