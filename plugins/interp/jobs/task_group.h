// A task group: worker threads fed by one blocking queue of tasks.
//
// The group's shared state (GroupCore) is held by the group handle, by every worker and by armed
// time-out handlers, so a worker can outlive the handle: when the last handle reference goes on
// one of the group's own workers (a task that destroys its group), that worker is detached
// instead of joined and finishes on its own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "jobs/message_queue.h"
#include "jobs/task.h"

namespace vyx::interp::jobs {

struct GroupCore {
    // The group lock: everything below but the queue. It may be held while the queue's own
    // lock is taken (submission), never the other way round.
    std::mutex mutex;
    std::condition_variable changed;    // an outcome was delivered or a time-out fired
    std::atomic<bool> running{true};
    MessageQueue<TaskPtr> queue;
    std::deque<TaskPtr> pending;        // uncollected tasks in submission order
    std::unordered_map<std::string, std::weak_ptr<TaskWrap>> tasks;  // by name, uncollected
    int workers_running = 0;            // workers that have not left their loop yet

    ~GroupCore();
    // Asks every running task to stop.
    void request_stop_all();
};

class TaskGroup {
public:
    // Starts `workers` threads named "TaskGroup"; throws when a thread cannot be started (the
    // ones already started are stopped again).
    explicit TaskGroup(int workers);
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    GroupCore& core() { return *core_; }
    // Ends the group's service at once: no queued or later task runs (they end as canceled).
    void shut_down();
    // shut_down, then waits for the workers to finish their running tasks and end. A worker that
    // calls this (a task destroying its own group) is left to end by itself. When `caller` (the
    // state of the script that stops the group) is asked to stop meanwhile, the wait ends there
    // and the workers still busy are left to end by themselves. Done once; the destructor does
    // it, without a caller, when nobody did.
    void stop(VYX_State* caller = nullptr);
    const std::shared_ptr<GroupCore>& shared_core() const { return core_; }

private:
    std::shared_ptr<GroupCore> core_;
    std::vector<std::thread> workers_;
};

using TaskGroupPtr = std::shared_ptr<TaskGroup>;

// True once the process has begun to end: waits give up, so that workers can be joined.
bool process_ending();
// At process exit: asks the running tasks of every group that still exists (destroyed groups
// whose detached worker still runs included) to stop.
void request_stop_everywhere();
// Blocks (up to a few seconds) until every worker thread has ended, detached ones included.
void wait_for_workers_to_end();

// ---- registry (task_group_registry.cpp) ----------------------------------------------------
// Registers a new group and answers its id ("taskgroup$1", "taskgroup$2", ...).
std::string create_task_group(int workers);
// Removes the id and stops the group on the calling thread (after the registry lock is
// released): queued tasks are dropped, running ones end first, unless the caller's state is
// asked to stop meanwhile. Calls on other threads that still hold the group finish normally.
// Unknown ids are no error.
void destroy_task_group(const std::string& id, VYX_State* caller);
TaskGroupPtr find_task_group(const std::string& id);

// ---- tasks (task_execution.cpp, task_waits.cpp, task_cancel.cpp) ---------------------------
// Thrown by a wait whose caller is asked to stop (a canceled task, or the end of the process):
// the wait gives up.
struct WaitStopped {};

// Queues a call of function with copies of args; answers the task's name.
std::string submit_task(GroupCore& g, const std::string& user_id, const std::string& function,
                        const TObject* args, int argc);
// Runs one task taken from the queue (on a worker thread).
void execute_task(GroupCore& g, const TaskPtr& task);

// Waits for the first finished task (time-out in ms, 0 = no limit, negative = no wait) and
// collects it into out. Answers none when the group has no uncollected task. The waits throw
// WaitStopped when L is asked to stop.
std::optional<TaskStatus> wait_any_task(const std::shared_ptr<GroupCore>& g, int32_t timeout_ms,
                                        VYX_State* L, TObject* out);
// Waits for every task uncollected when the call starts and collects their values into the
// table under 0, 1, 2... in submission order. Several threads may wait on one group at once:
// each outcome goes to exactly one of them.
void wait_all_tasks(GroupCore& g, VYX_State* L, Hash* out);
// 0: gone, done, taken out of the queue or ended while waited for; 2: still running after
// `waits` waits of 1 ms (negative: wait until it ends, or until L is asked to stop).
int cancel_task(GroupCore& g, const std::string& name, int32_t waits, VYX_State* L);
// Name -> state text of every uncollected task.
void list_tasks(GroupCore& g, VYX_State* L, TObject* result);

// Delivers an outcome (group lock held); wakes the waiters.
void deliver_outcome(GroupCore& g, TaskWrap& task, TaskStatus status, TObject* value);

}  // namespace vyx::interp::jobs
