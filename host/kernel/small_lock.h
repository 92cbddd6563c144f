// A lock for short critical sections such as one write to the output channel. Taking it when it
// is free costs one atomic compare-and-exchange and releasing it one exchange, with no library
// call; a thread that finds it taken sleeps in the kernel (std::atomic::wait) instead of spinning,
// since the holder may be blocked in a system call.
#pragma once

#include <atomic>

namespace vyx::kernel {

class SmallLock {
public:
    void lock() noexcept {
        int free = 0;
        if (!state_.compare_exchange_strong(free, kTaken, std::memory_order_acquire, std::memory_order_relaxed))
            lock_contended();
    }
    void unlock() noexcept {
        if (state_.exchange(kFree, std::memory_order_release) == kTakenWithWaiters) state_.notify_one();
    }

private:
    static constexpr int kFree = 0, kTaken = 1, kTakenWithWaiters = 2;

    void lock_contended() noexcept {
        // Marked as possibly waited for: its holder wakes a sleeper when it lets go.
        while (state_.exchange(kTakenWithWaiters, std::memory_order_acquire) != kFree)
            state_.wait(kTakenWithWaiters, std::memory_order_relaxed);
    }

    std::atomic<int> state_{kFree};
};

}  // namespace vyx::kernel
