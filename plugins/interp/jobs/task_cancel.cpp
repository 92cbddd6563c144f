// Cancellation of one task: out of the queue when it has not started, else through the stop
// request of its interpreter.
#include "jobs/task_group.h"

namespace vyx::interp::jobs {

int cancel_task(GroupCore& g, const std::string& name, int32_t waits, VYX_State* L) {
    std::unique_lock<std::mutex> lock(g.mutex);
    auto it = g.tasks.find(name);
    if (it == g.tasks.end()) return 0;
    TaskPtr task = it->second.lock();
    if (!task || task->state == TaskState::done) return 0;
    task->state = TaskState::canceling;
    lock.unlock();

    auto removed = g.queue.remove_by_name(name, [](const TaskPtr& t) { return t->name; });
    lock.lock();
    if (!removed.empty()) {
        // Never run: its outcome is "canceled" with a nil value, so waits still return.
        for (const TaskPtr& t : removed) {
            t->state = TaskState::canceled;
            deliver_outcome(g, *t, TaskStatus::canceled, nullptr);
        }
        return 0;
    }
    for (int32_t counted = 0;;) {
        if (task->delivered) return 0;
        task->request_stop();  // under the group lock, so the wrapper cannot be released now
        if (g.changed.wait_for(lock, std::chrono::milliseconds(1), [&] { return task->delivered; }))
            return 0;
        ++counted;
        if ((waits >= 0 && counted >= waits) || process_ending() || VYX_StopRequested(L))
            return 2;
    }
}

}  // namespace vyx::interp::jobs
