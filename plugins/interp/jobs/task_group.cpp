#include "jobs/task_group.h"

#include <algorithm>
#include <chrono>

#include "jobs/thread_naming.h"

namespace vyx::interp::jobs {

namespace {

std::atomic<int> g_live_workers{0};

// Every group's core, for the stop requests at process exit.
struct CoreList {
    std::mutex mutex;
    std::vector<std::weak_ptr<GroupCore>> cores;
};

CoreList& core_list() {
    static auto* list = new CoreList;  // used by workers until the very end: never destroyed
    return *list;
}

void remember_core(const std::shared_ptr<GroupCore>& core) {
    CoreList& l = core_list();
    std::lock_guard<std::mutex> lock(l.mutex);
    std::erase_if(l.cores, [](const std::weak_ptr<GroupCore>& w) { return w.expired(); });
    l.cores.push_back(core);
}

void task_group_worker(std::shared_ptr<GroupCore> core) {
    VYXThreadInitial(1);
    while (core->running.load()) {
        try {
            std::optional<TaskPtr> task = core->queue.pop();
            if (task && *task) execute_task(*core, *task);
        } catch (...) {
            // a worker never dies of a task
        }
    }
    VYXThreadInitial(0);
    {
        std::lock_guard<std::mutex> lock(core->mutex);
        --core->workers_running;
    }
    core->changed.notify_all();
    core.reset();  // may free the group's tasks: counted as part of the worker's life
    g_live_workers.fetch_sub(1);
}

}  // namespace

void request_stop_everywhere() {
    std::vector<std::shared_ptr<GroupCore>> alive;
    {
        CoreList& l = core_list();
        std::lock_guard<std::mutex> lock(l.mutex);
        for (const auto& w : l.cores)
            if (auto core = w.lock()) alive.push_back(std::move(core));
    }
    for (const auto& core : alive) core->request_stop_all();
}

void wait_for_workers_to_end() {
    for (int i = 0; i < 5000 && g_live_workers.load() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

GroupCore::~GroupCore() {
    // Tasks still queued are dropped without running; uncollected ones release their host
    // values through their own destructors.
    queue.drain();
}

TaskGroup::TaskGroup(int workers) : core_(std::make_shared<GroupCore>()) {
    remember_core(core_);
    try {
        for (int i = 0; i < workers; ++i) {
            g_live_workers.fetch_add(1);
            {
                std::lock_guard<std::mutex> lock(core_->mutex);
                ++core_->workers_running;
            }
            try {
                workers_.emplace_back(task_group_worker, core_);
            } catch (...) {
                g_live_workers.fetch_sub(1);
                std::lock_guard<std::mutex> lock(core_->mutex);
                --core_->workers_running;
                throw;
            }
            set_thread_name(workers_.back(), "TaskGroup");
        }
    } catch (...) {
        stop();
        throw;
    }
}

TaskGroup::~TaskGroup() { stop(); }

void TaskGroup::stop(VYX_State* caller) {
    shut_down();
    if (workers_.empty()) return;  // stopped before: the workers left over end by themselves
    const auto self = std::this_thread::get_id();
    const bool on_own_worker = std::any_of(workers_.begin(), workers_.end(),
                                           [&](const std::thread& t) { return t.get_id() == self; });
    // Workers inside a task finish that task first. The caller's own stop request (its task
    // canceled, or the process ending) ends the wait: a task that never ends must not keep the
    // caller for ever.
    bool all_ended = true;
    {
        std::unique_lock<std::mutex> lock(core_->mutex);
        const int own = on_own_worker ? 1 : 0;
        while (core_->workers_running > own) {
            if (caller && VYX_StopRequested(caller)) {
                all_ended = false;
                break;
            }
            core_->changed.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    for (std::thread& t : workers_) {
        if (!t.joinable()) continue;
        if (t.get_id() == self || !all_ended)
            t.detach();  // ends by itself (after its task); counted until then for process exit
        else
            t.join();  // has left its loop already
    }
    workers_.clear();
}

void TaskGroup::shut_down() {
    {
        std::lock_guard<std::mutex> lock(core_->mutex);  // see submit_task
        core_->running.store(false);
    }
    core_->queue.close();
    // Queued tasks are dropped without running. They are reported as canceled, so that a task
    // that waits for them (and keeps a worker from being joined) gets its answer.
    {
        auto dropped = core_->queue.drain();
        std::lock_guard<std::mutex> lock(core_->mutex);
        for (const TaskPtr& t : dropped) {
            if (t->delivered) continue;
            t->state = TaskState::canceled;
            deliver_outcome(*core_, *t, TaskStatus::canceled, nullptr);
        }
    }
}

void GroupCore::request_stop_all() {
    std::lock_guard<std::mutex> lock(mutex);
    for (const TaskPtr& t : pending)
        if (!t->delivered) t->request_stop();
}

}  // namespace vyx::interp::jobs
