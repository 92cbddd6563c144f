// Thread names and system thread ids of the task-group plug-in's threads, seen from the system:
// the id of a thread object finds the thread's own entry under /proc, where its name shows.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "jobs/thread_naming.h"

namespace {

std::string name_in_proc(uint32_t tid) {
    std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string line;
    std::getline(comm, line);
    return line;
}

// A thread that records its own system id (and names itself, when given a name) and waits until
// it is let go.
class ParkedThread {
public:
    explicit ParkedThread(const char* own_name = nullptr)
        : thread_([this, own_name] {
              own_id_ = static_cast<uint32_t>(::syscall(SYS_gettid));
              if (own_name) vyx::interp::jobs::set_current_thread_name(own_name);
              started_ = true;
              while (!release_) std::this_thread::yield();
          }) {
        while (!started_) std::this_thread::yield();
    }
    ~ParkedThread() {
        release_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::thread& thread() { return thread_; }
    uint32_t own_id() const { return own_id_; }

private:
    std::atomic<bool> started_{false}, release_{false};
    uint32_t own_id_ = 0;
    std::thread thread_;  // last: starts after the members above exist
};

TEST(ThreadNaming, IdOfARunningThreadIsItsSystemId) {
    ParkedThread worker;
    const uint32_t id = vyx::interp::jobs::thread_id_number(worker.thread());
    EXPECT_EQ(id, worker.own_id());
    EXPECT_NE(id, static_cast<uint32_t>(::getpid()));
    // The id finds the thread's entry, where the name given to the thread object shows, cut to
    // the system's 15 characters.
    vyx::interp::jobs::set_thread_name(worker.thread(), "TaskGroup");
    EXPECT_EQ(name_in_proc(id), "TaskGroup");
    vyx::interp::jobs::set_thread_name(worker.thread(), "ClientBatchWorker");
    EXPECT_EQ(name_in_proc(id), "ClientBatchWork");
}

TEST(ThreadNaming, ThreadObjectWithoutAThreadHasIdZero) {
    std::thread none;
    EXPECT_EQ(vyx::interp::jobs::thread_id_number(none), 0u);
    std::thread done([] {});
    done.join();
    EXPECT_EQ(vyx::interp::jobs::thread_id_number(done), 0u);
    vyx::interp::jobs::set_thread_name(none, "ignored");  // names nothing, and fails nothing
}

TEST(ThreadNaming, NameAThreadGivesItselfShowsUnderItsId) {
    ParkedThread timer("tg_timer");
    const uint32_t id = vyx::interp::jobs::thread_id_number(timer.thread());
    EXPECT_EQ(id, timer.own_id());
    EXPECT_EQ(name_in_proc(id), "tg_timer");
}

}  // namespace
