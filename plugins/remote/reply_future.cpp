#include "reply_future.h"

namespace vyx::remote {

bool ResultFuture::wait_until(Clock::time_point deadline) {
    if (is_ready()) return true;
    std::unique_lock lock(state_->mutex);
    return state_->signal.wait_until(lock, deadline, [this] { return state_->ready.load(std::memory_order_acquire); });
}

Result ResultFuture::get() {
    while (!wait_until(Clock::now() + std::chrono::hours(1))) {
    }
    Result r = std::move(state_->result);
    state_.reset();
    return r;
}

void ResultPromise::set_value(Result r) {
    if (set_) return;
    set_ = true;
    state_->result = std::move(r);
    {
        // Under the lock, so that a waiter that has just found it missing is asleep before
        // the signal, and not about to sleep after it.
        std::lock_guard lock(state_->mutex);
        state_->ready.store(true, std::memory_order_release);
    }
    state_->signal.notify_one();  // no system call when nobody sleeps
}

ResultPromise::~ResultPromise() {
    if (set_) return;
    Result failed;
    failed.error = 1;
    set_value(std::move(failed));
}

}  // namespace vyx::remote
