// Waiting for tasks and collecting their outcomes.
#include <algorithm>

#include "jobs/task_group.h"
#include "jobs/timer_pool.h"

namespace vyx::interp::jobs {

namespace {

// Copies the task's value into out (the caller's state), then releases the task's host values
// and forgets the task. Group lock held.
void collect(GroupCore& g, const TaskPtr& task, VYX_State* L, TObject* out) {
    if (out && task->value) VYX_DupObject(L, out, task->value, 1);
    task->release_host_values();
    task->collected = true;
    g.tasks.erase(task->name);
    auto it = std::find(g.pending.begin(), g.pending.end(), task);
    if (it != g.pending.end()) g.pending.erase(it);
}

// Waits on the group's condition until done() holds. Waits are woken now and then to notice a
// stop request of the waiting state L (its task canceled) or the end of the process, when they
// give up (WaitStopped).
template <class Done>
void wait_until(GroupCore& g, std::unique_lock<std::mutex>& lock, VYX_State* L, Done done) {
    while (!done()) {
        if (process_ending() || VYX_StopRequested(L)) throw WaitStopped{};
        g.changed.wait_for(lock, std::chrono::milliseconds(20));
    }
}

// A task never waits for itself: the calling state L is the task's own state when a task waits
// on its own group.
struct Waitable {
    VYX_State* caller;
    bool operator()(const TaskPtr& t) const { return t->worker_state() != caller; }
};

// The first finished task in submission order, or null.
TaskPtr first_delivered(GroupCore& g, Waitable waitable) {
    for (const TaskPtr& t : g.pending)
        if (t->delivered && waitable(t)) return t;
    return nullptr;
}

// A time-out armed on the "tg_timer" thread for one wait. Its handler holds the group's core,
// so it may fire after the wait and the group are gone; it then only sets its own flag. The
// timer is disarmed when the wait ends.
class WaitTimeout {
public:
    WaitTimeout(const std::shared_ptr<GroupCore>& g, int32_t ms)
        : fired_(std::make_shared<bool>(false)) {
        id_ = arm_timer(std::chrono::milliseconds(ms), [core = g, fired = fired_] {
            {
                std::lock_guard<std::mutex> lock(core->mutex);
                *fired = true;
            }
            core->changed.notify_all();
        });
    }
    ~WaitTimeout() { cancel_timer(id_); }
    WaitTimeout(const WaitTimeout&) = delete;
    WaitTimeout& operator=(const WaitTimeout&) = delete;
    // Read with the group lock held.
    bool fired() const { return *fired_; }

private:
    std::shared_ptr<bool> fired_;
    TimerId id_ = 0;
};

}  // namespace

std::optional<TaskStatus> wait_any_task(const std::shared_ptr<GroupCore>& core,
                                        int32_t timeout_ms, VYX_State* L, TObject* out) {
    GroupCore& g = *core;
    const Waitable waitable{L};
    std::unique_lock<std::mutex> lock(g.mutex);
    if (std::none_of(g.pending.begin(), g.pending.end(), waitable)) return std::nullopt;
    std::optional<WaitTimeout> timeout;
    if (timeout_ms != 0) {
        lock.unlock();  // the handler takes the group lock
        timeout.emplace(core, timeout_ms);
        lock.lock();
    }
    TaskPtr taken;
    bool none_left = false;  // another waiter took the last ones
    wait_until(g, lock, L, [&] {
        taken = first_delivered(g, waitable);
        none_left = !taken && std::none_of(g.pending.begin(), g.pending.end(), waitable);
        return taken || none_left || (timeout && timeout->fired());
    });
    if (none_left) return std::nullopt;
    if (!taken) return TaskStatus::timeout;  // the tasks go on; a later wait collects them
    const TaskStatus status = taken->status;
    collect(g, taken, L, out);
    return status;
}

void wait_all_tasks(GroupCore& g, VYX_State* L, Hash* out) {
    std::unique_lock<std::mutex> lock(g.mutex);
    // Only the tasks known now are waited for and collected; later ones stay for a later wait.
    const Waitable waitable{L};
    std::vector<TaskPtr> batch;
    for (const TaskPtr& t : g.pending)
        if (waitable(t)) batch.push_back(t);
    wait_until(g, lock, L, [&] {
        return std::all_of(batch.begin(), batch.end(),
                           [](const TaskPtr& t) { return t->delivered || t->collected; });
    });
    // Outcomes another waiter took meanwhile are reported there, not here.
    int32_t key = 0;
    for (const TaskPtr& t : batch)
        if (!t->collected) collect(g, t, L, VYX_HashSetInt(L, out, key++));
}

void list_tasks(GroupCore& g, VYX_State* L, TObject* result) {
    std::lock_guard<std::mutex> lock(g.mutex);
    Hash* table = VYX_ForceTable(L, result, static_cast<int32_t>(g.tasks.size()));
    for (const auto& [name, weak] : g.tasks) {
        TaskPtr t = weak.lock();
        if (!t) continue;
        VYX_SetString(L, VYX_HashSetSZString(L, table, name.c_str()), task_state_text(t->state));
    }
}

}  // namespace vyx::interp::jobs
