#include "jobs/timer_pool.h"

#include <boost/asio/executor_work_guard.hpp>
#include <memory>
#include <thread>
#include <vector>

#include "jobs/thread_naming.h"

namespace jobs {

namespace {

// An io_context run by a fixed set of named threads; the work guard keeps them waiting while
// no timer is armed.
class ThreadPool {
public:
    ThreadPool(int count, const char* name) : guard_(boost::asio::make_work_guard(io_)) {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this] { io_.run(); });
            set_thread_name(threads_.back(), name);
        }
    }
    ~ThreadPool() {
        guard_.reset();
        io_.stop();
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
    }
    boost::asio::io_context& context() { return io_; }

private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    std::vector<std::thread> threads_;
};

}  // namespace

boost::asio::io_context& timer_context() {
    static ThreadPool pool(1, "tg_timer");  // thread-safe first use; destroyed at exit
    return pool.context();
}

}  // namespace jobs
