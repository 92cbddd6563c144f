// Submission and execution of tasks.
#include <stdexcept>

#include "jobs/interp_entry_points.h"
#include "jobs/task_group.h"

namespace vyx::interp::jobs {

namespace {

// Runs the call in a fresh interpreter; answers raw_call's return code (0 when the library is
// not bound).
int run_call(TaskWrap& task, TObject* value, void** group_handle) {
    const InterpEntryPoints& ep = interp_entry_points();
    if (!ep.can_prepare_interpreter()) return 0;
    VYX_State* L = task.worker_state();
    *group_handle = ep.new_group(L);
    L->interp = ep.new_interp(task.user_id.c_str(), *group_handle, nullptr);
    ep.set_state(L);
    int rc = 0;
    if (ep.raw_call) rc = ep.raw_call(task.function.c_str(), L, task.args, task.argc, value);
    ep.set_state(nullptr);  // the state may be released before this thread runs again
    return rc;
}

}  // namespace

void deliver_outcome(GroupCore& g, TaskWrap& task, TaskStatus status, TObject* value) {
    task.status = status;
    task.value = value;
    task.delivered = true;
    g.changed.notify_all();
}

std::string submit_task(GroupCore& g, const std::string& user_id, const std::string& function,
                        const TObject* args, int argc) {
    auto task = std::make_shared<TaskWrap>();
    task->user_id = user_id;
    task->wrapper = VYX_InterpNewLWrap();
    if (!task->wrapper) throw std::runtime_error("can't make an interpreter for the task");
    task->function = function;
    if (argc > 0) {
        task->args = VYX_NewObjects(argc);
        if (!task->args) throw std::bad_alloc();
        task->argc = argc;
        for (int i = 0; i < argc; ++i)
            VYX_DupObject(task->worker_state(), &task->args[i], &args[i], 1);
    }
    // Registered and queued under the group lock: a worker's outcome always finds its entry, and
    // a group that stops serving (running turns false under this lock) never gets a task queued
    // after it has emptied its queue.
    std::lock_guard<std::mutex> lock(g.mutex);
    g.pending.push_back(task);
    g.tasks[task->name] = task;
    if (g.running.load()) {
        g.queue.push(task);
    } else {
        // destroyed while this caller still held the group: the task never runs
        task->state = TaskState::canceled;
        deliver_outcome(g, *task, TaskStatus::canceled, nullptr);
    }
    return task->name;
}

void execute_task(GroupCore& g, const TaskPtr& task) {
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        if (task->state == TaskState::canceling) {
            // canceled after a worker took it from the queue, before it started
            task->state = TaskState::canceled;
            deliver_outcome(g, *task, TaskStatus::canceled, nullptr);
            return;
        }
        if (task->state != TaskState::wait) return;
        task->state = TaskState::run;
    }
    TObject* value = nullptr;
    void* group_handle = nullptr;
    int rc = 0;
    try {
        value = VYX_NewObject(task->worker_state());
        if (value) rc = run_call(*task, value, &group_handle);
    } catch (...) {
        rc = 0;  // a worker never dies of a task
    }
    std::lock_guard<std::mutex> lock(g.mutex);
    // The interpreter group goes before the outcome is visible: a collector may free the
    // task's state as soon as it sees the outcome.
    if (group_handle) interp_entry_points().delete_group(group_handle);
    if (VYX_State* L = task->worker_state()) L->interp = nullptr;
    TaskStatus status;
    if (task->state == TaskState::canceling) {
        task->state = TaskState::canceled;
        status = TaskStatus::canceled;
    } else {
        task->state = TaskState::done;
        status = rc == 1 ? TaskStatus::ok : TaskStatus::failed;
    }
    deliver_outcome(g, *task, status, value);
}

}  // namespace vyx::interp::jobs
