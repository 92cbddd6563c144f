// The one-shot hand-over of a reply from the thread that completes it to the thread that waits,
// and the poll window that decides how long a waiter polls before it sleeps.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "reply_future.h"
#include "spin_window.h"

using namespace vyx::remote;
using namespace std::chrono_literals;

namespace {

// Busy for about d, without sleeping.
void stay_busy(std::chrono::nanoseconds d) {
    const auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) {
    }
}

}  // namespace

// The completer runs at every moment relative to the waiter: before it looks, while it polls,
// just as it goes to sleep, and long after. Every waiter gets its own value, and none is left
// asleep (a lost wake-up would show as a wait that runs into its 10 s limit).
TEST(ReplyHandover, EveryCompletionReachesItsWaiter) {
    SpinWindow window;
    constexpr int kRounds = 3000;
    for (int i = 0; i < kRounds; ++i) {
        ResultPromise promise;
        ResultFuture future = promise.get_future();
        const auto delay = std::chrono::microseconds((i * 7) % 150);
        std::thread completer([&promise, delay, i] {
            if (i % 3 == 0) stay_busy(delay);
            else std::this_thread::sleep_for(delay);
            Result r;
            r.id = i;
            promise.set_value(std::move(r));
            promise.set_value(Result{});  // only the first value counts
        });
        const auto start = std::chrono::steady_clock::now();
        if (!window.poll([&] { return future.is_ready(); })) {
            ASSERT_TRUE(future.wait_for(10s)) << "round " << i;
            window.learn(std::chrono::steady_clock::now() - start);
        }
        EXPECT_EQ(future.get().id, i);
        completer.join();
    }
}

// A promise given up without a value (its request dropped on a path that never answers) still
// ends the wait, as a failed connection.
TEST(ReplyHandover, AnAbandonedPromiseFailsItsFuture) {
    ResultFuture future;
    {
        ResultPromise promise;
        future = promise.get_future();
        EXPECT_FALSE(future.is_ready());
        EXPECT_FALSE(future.wait_for(1ms));
    }
    ASSERT_TRUE(future.is_ready());
    const Result r = future.get();
    EXPECT_EQ(r.error, 1);
    EXPECT_EQ(r.status, 0);
}

// Quick events widen the window up to its bound; an event that comes late closes it at once, so
// a waiter for slow replies sleeps from the next wait on and burns no CPU polling.
TEST(ReplyHandover, TheWindowClosesAtOnceForLateEvents) {
    SpinWindow window;
    EXPECT_EQ(window.window(), 0ns);
    EXPECT_FALSE(window.poll([] { return false; }));
    for (int i = 0; i < 10; ++i) window.learn(30us);
    EXPECT_EQ(window.window(), SpinWindow::kMaxSpin);
    window.learn(300us);  // somewhat late: narrower
    EXPECT_EQ(window.window(), SpinWindow::kMaxSpin / 2);
    window.learn(SpinWindow::kMaxSpin);
    EXPECT_EQ(window.window(), SpinWindow::kMaxSpin);
    window.learn(20ms);  // late: closed
    EXPECT_EQ(window.window(), 0ns);
    window.learn(5ms);
    EXPECT_EQ(window.window(), 0ns);
    // A closed window does not poll at all.
    int looks = 0;
    EXPECT_FALSE(window.poll([&] { return ++looks, false; }));
    EXPECT_EQ(looks, 0);
}

// A request of many bytes stretches the window by their transit time: its replies, which cannot
// come as soon as a small one's, widen the window up to the stretched ceiling instead of
// narrowing it. Small requests on the same session keep the plain ceiling, a small request's
// reply that comes as late still narrows the window, and a late reply closes it whatever the
// request's size.
TEST(ReplyHandover, LargeRequestsStretchTheWindow) {
    const auto stretch = SpinWindow::transit_time(64 * 1024);
    ASSERT_GT(stretch, 100us);
    const auto top = SpinWindow::ceiling(stretch);
    EXPECT_EQ(top, SpinWindow::kMaxSpin + stretch);
    EXPECT_EQ(SpinWindow::ceiling(SpinWindow::transit_time(64u << 20)), SpinWindow::kMaxSpin + SpinWindow::kMaxStretch);

    SpinWindow window;
    for (int i = 0; i < 10; ++i) window.learn(top - 10us, stretch);
    EXPECT_EQ(window.window(), top);
    window.learn(30us);  // a small request answered soon: the wider window stays
    EXPECT_EQ(window.window(), top);
    window.learn(top - 10us);  // the same time for a small request is somewhat late
    EXPECT_EQ(window.window(), top / 2);
    for (int i = 0; i < 10; ++i) window.learn(top - 10us, stretch);
    EXPECT_EQ(window.window(), top);
    window.learn(2ms, stretch);  // late even for a large request: closed
    EXPECT_EQ(window.window(), 0ns);
}
