// The outcome of a request and its one-shot hand-over from the thread that completes it (the
// network thread) to the one thread that waits for it. Completing takes an uncontended lock and
// wakes the waiter only when it sleeps; the waiter may poll is_ready() before it sleeps.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "byte_buffer.h"
#include "wire_frame.h"

namespace vyx::remote {

// What a reply future delivers.
struct Result {
    int32_t id = 0;
    int32_t error = 0;   // 1: the connection failed before the reply; else a connect error value
    Payload body;        // the reply's payload, or a connect error's message
    Header header{};     // copy of the reply's header; zero otherwise
    int32_t status = 0;  // 2 when the request was cancelled
};

namespace detail {

struct ReplyState {
    std::atomic<bool> ready{false};
    std::mutex mutex;
    std::condition_variable signal;
    Result result;  // written before `ready`, read after it
};

}  // namespace detail

class ResultFuture {
public:
    using Clock = std::chrono::steady_clock;

    ResultFuture() = default;
    bool valid() const { return state_ != nullptr; }
    bool is_ready() const { return state_->ready.load(std::memory_order_acquire); }
    // Sleeps until the result is there or the deadline has passed; true when it is there.
    bool wait_until(Clock::time_point deadline);
    template <class Rep, class Period>
    bool wait_for(std::chrono::duration<Rep, Period> d) {
        return wait_until(Clock::now() + std::chrono::duration_cast<Clock::duration>(d));
    }
    // Waits without limit and hands the result over; the future is empty afterwards.
    Result get();

private:
    friend class ResultPromise;
    explicit ResultFuture(std::shared_ptr<detail::ReplyState> s) : state_(std::move(s)) {}
    std::shared_ptr<detail::ReplyState> state_;
};

class ResultPromise {
public:
    ResultPromise() : state_(std::make_shared<detail::ReplyState>()) {}
    // A promise given up without a value completes its future as a failed connection does.
    ~ResultPromise();
    ResultPromise(const ResultPromise&) = delete;
    ResultPromise& operator=(const ResultPromise&) = delete;

    ResultFuture get_future() const { return ResultFuture(state_); }
    // Completes the future; only the first value counts.
    void set_value(Result r);

private:
    std::shared_ptr<detail::ReplyState> state_;
    bool set_ = false;
};

}  // namespace vyx::remote
