// How long a waiting thread polls for an event before it goes to sleep.
//
// Waking a sleeping thread costs tens of microseconds on a virtual machine whose idle CPUs halt
// (the waker traps to send the wake-up, the wakee's CPU has to be resumed), more than a whole
// loopback round trip of a small message. A waiter that polls a little while for an event that
// is about to come saves both sides that cost; one that polls for an event that takes long only
// burns its CPU. So the window adapts: it grows while events keep arriving soon after the waiter
// fell asleep (within its ceiling), halves when one comes somewhat later, and drops to nothing at
// once when one comes late (beyond kLate: a slow reply, or a machine too busy to run the waker
// soon), so that waiters for slow events sleep at once and burn nothing.
//
// The ceiling is kMaxSpin for an exchange of small messages. A waiter whose request carries many
// bytes gives the time those bytes take in transit as a stretch (transit_time): its reply cannot
// come sooner, so the ceiling of its waits grows by that much (up to kMaxStretch), and a reply
// that comes within it counts as soon. Replies that take long because the peer works long are no
// different from before: a wait beyond kLate still closes the window.
#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vyx::remote {

class SpinWindow {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::nanoseconds kMaxSpin{100'000};
    static constexpr std::chrono::nanoseconds kFirstSpin{10'000};
    static constexpr std::chrono::nanoseconds kLate{1'000'000};
    static constexpr std::chrono::nanoseconds kMaxStretch{300'000};

    // Time a request of this many bytes plausibly spends in transit before its reply can come
    // (both ways, on loopback-class links), used as the stretch of its wait.
    static std::chrono::nanoseconds transit_time(std::size_t request_bytes) {
        return std::chrono::nanoseconds(static_cast<int64_t>(std::min<std::size_t>(request_bytes, 1u << 20)) * 2);
    }
    // The longest window for a wait with this stretch.
    static std::chrono::nanoseconds ceiling(std::chrono::nanoseconds stretch) {
        return kMaxSpin + std::clamp(stretch, std::chrono::nanoseconds(0), kMaxStretch);
    }

    // The current window (0: sleep at once).
    std::chrono::nanoseconds window() const { return std::chrono::nanoseconds(window_ns_.load(std::memory_order_relaxed)); }

    // Polls ready() until it answers true or the window (at most the wait's ceiling) has
    // passed; true when it did. Every few pauses the poller offers its CPU to any thread that
    // waits for it (yield_cpu): on a busy machine that is often the very thread that makes the
    // event, woken onto this CPU, which a poller that only pauses would keep waiting until the
    // scheduler preempts it.
    // look(), when given, is called just as often, before each offer: a more costly way of
    // making the event happen sooner.
    template <class Ready>
    bool poll(Ready&& ready, std::chrono::nanoseconds stretch = std::chrono::nanoseconds(0)) const {
        return poll(ready, [] {}, stretch);
    }
    template <class Ready, class Look>
    bool poll(Ready&& ready, Look&& look, std::chrono::nanoseconds stretch) const {
        const auto limit = std::min(window(), ceiling(stretch));
        if (limit.count() <= 0) return false;
        const auto end = Clock::now() + limit;
        for (;;) {
            for (int i = 0; i < 32; ++i) {
                if (ready()) return true;
                relax();
            }
            if (Clock::now() >= end) return ready();
            look();
            yield_cpu();
        }
    }

    // After a wait that did not end while polling: how long the whole wait lasted, and the
    // stretch it was given.
    void learn(std::chrono::nanoseconds waited, std::chrono::nanoseconds stretch = std::chrono::nanoseconds(0)) {
        const int64_t current = window_ns_.load(std::memory_order_relaxed);
        const int64_t top = ceiling(stretch).count();
        int64_t next = current;
        if (waited.count() <= top) {
            // A larger window would have caught it (a window already wider, learned from
            // larger requests, stays).
            next = std::max(current, std::min<int64_t>(current == 0 ? kFirstSpin.count() : current * 2, top));
        } else if (waited >= kLate) {
            next = 0;
        } else {
            next = current / 2;
            if (next < kFirstSpin.count() / 2) next = 0;
        }
        if (next != current) window_ns_.store(next, std::memory_order_relaxed);
    }

    // Gives the CPU to another thread that is ready to run on it, if any; returns at once
    // otherwise.
    static void yield_cpu() { sched_yield(); }

    // One pause of a polling loop: lets the other hyperthread of the core run meanwhile.
    static void relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

private:
    std::atomic<int64_t> window_ns_{0};
};

}  // namespace vyx::remote
