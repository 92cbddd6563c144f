/*
 * Keeps one thread that sleeps until a loop function is handed to it, runs that loop, then sleeps
 * again until the next. The thread has to be started first, since a loop is refused while there is
 * none. The hand-over, the running state and the ending flag share one mutex and one condition
 * variable, and waiting for the loop's end blocks on that same variable.
 */
#include "entry/network_thread.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vyx::remote::entry {
namespace {

class NetworkThread {
public:
    void start() {
        std::lock_guard lock(mutex_);
        // A repeated call returns here; assigning to a std::thread that is still joinable would
        // terminate the process.
        if (thread_.joinable()) return;
        thread_ = std::thread([this] { serve(); });
    }

    bool run(void (*loop)(void*), void* arg) {
        std::lock_guard lock(mutex_);
        if (ending_ || loop_ || running_ || !thread_.joinable()) return false;
        loop_ = loop;
        arg_ = arg;
        changed_.notify_all();
        return true;
    }

    void wait() {
        // Called from inside the loop, this would wait for itself, so it returns at once.
        // thread_id() has released the mutex again before the next line locks it; a std::mutex
        // cannot be locked twice by one thread.
        if (std::this_thread::get_id() == thread_id()) return;
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !loop_ && !running_; });
    }

    // At the end of the process: the body (opened later, so stopped earlier) has ended its loop;
    // the thread leaves its wait and is joined. A loop still running keeps the thread, detached.
    ~NetworkThread() {
        std::unique_lock lock(mutex_);
        ending_ = true;
        changed_.notify_all();
        const bool busy = loop_ || running_;
        lock.unlock();
        if (!thread_.joinable()) return;
        if (busy || std::this_thread::get_id() == thread_.get_id()) thread_.detach();
        else thread_.join();
    }

private:
    std::thread::id thread_id() {
        std::lock_guard lock(mutex_);
        return thread_.get_id();
    }

    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return ending_ || loop_; });
            // A loop handed over just before ending_ was set is still run; the thread leaves once
            // none is pending.
            if (!loop_) return;
            void (*loop)(void*) = loop_;
            void* arg = arg_;
            running_ = true;
            loop_ = nullptr;
            // The loop runs unlocked so that run() and wait() can take the mutex meanwhile;
            // running_ makes run() refuse a second loop.
            lock.unlock();
            loop(arg);
            lock.lock();
            running_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    void (*loop_)(void*) = nullptr;
    void* arg_ = nullptr;
    bool running_ = false;
    bool ending_ = false;
};

NetworkThread network_thread;

bool run_loop(void (*loop)(void*), void* arg) { return network_thread.run(loop, arg); }
void wait_loop() { network_thread.wait(); }

const NetworkThreadServices services{&run_loop, &wait_loop};

}  // namespace

void network_thread_start() { network_thread.start(); }

const NetworkThreadServices& network_thread_services() { return services; }

}  // namespace vyx::remote::entry
