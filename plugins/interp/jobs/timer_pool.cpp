#include "jobs/timer_pool.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "jobs/thread_naming.h"

namespace vyx::interp::jobs {

namespace {

using Clock = std::chrono::steady_clock;

// Armed timers ordered by deadline (ties by id, so in arming order), served by one thread.
class TimerThread {
public:
    TimerThread() : thread_([this] { run(); }) { set_thread_name(thread_, "tg_timer"); }
    ~TimerThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    TimerId arm(Clock::time_point deadline, std::function<void()> fire) {
        TimerId id;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            id = ++last_id_;
            timers_.emplace(Key{deadline, id}, std::move(fire));
        }
        wake_.notify_all();
        return id;
    }

    void cancel(TimerId id) {
        std::function<void()> dropped;  // released after the lock: it may hold a group
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
            if (it->first.second == id) {
                dropped = std::move(it->second);
                timers_.erase(it);
                return;
            }
    }

private:
    using Key = std::pair<Clock::time_point, TimerId>;

    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_) {
            if (timers_.empty()) {
                wake_.wait(lock);
                continue;
            }
            auto first = timers_.begin();
            const Clock::time_point deadline = first->first.first;  // a copy: it may be cancelled
            if (Clock::now() < deadline) {
                wake_.wait_until(lock, deadline);
                continue;
            }
            std::function<void()> fire = std::move(first->second);
            timers_.erase(first);
            lock.unlock();
            try {
                fire();
            } catch (...) {
                // a time-out handler never ends the timer thread
            }
            fire = nullptr;  // released outside the lock: it may hold a group
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<Key, std::function<void()>> timers_;
    TimerId last_id_ = 0;
    bool stopping_ = false;
    std::thread thread_;  // last: starts after the members above exist
};

TimerThread& timer_thread() {
    static TimerThread t;  // thread-safe first use; stopped and joined at exit
    return t;
}

}  // namespace

TimerId arm_timer(std::chrono::milliseconds delay, std::function<void()> fire) {
    return timer_thread().arm(Clock::now() + delay, std::move(fire));
}

void cancel_timer(TimerId id) { timer_thread().cancel(id); }

void start_timer_thread() { timer_thread(); }

}  // namespace vyx::interp::jobs
