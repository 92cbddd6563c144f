#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>

#include "jobs/task_group.h"
#include "jobs/timer_pool.h"

namespace vyx::interp::jobs {

namespace {

std::atomic<bool> g_process_ending{false};

struct Registry {
    std::mutex mutex;
    uint32_t counter = 0;
    std::map<std::string, TaskGroupPtr> groups;

    // At process exit running tasks are asked to stop and waits give up, so that the workers
    // can be joined.
    ~Registry() {
        g_process_ending.store(true);
        std::map<std::string, TaskGroupPtr> left;
        {
            std::lock_guard<std::mutex> lock(mutex);
            left.swap(groups);
        }
        for (auto& [id, group] : left) group->shut_down();  // no queued task starts now
        request_stop_everywhere();
        left.clear();  // joins the workers
        wait_for_workers_to_end();  // detached ones
    }
};

Registry& registry() {
    start_timer_thread();  // made first, so that it is stopped after the registry at exit
    static Registry r;
    return r;
}

}  // namespace

bool process_ending() { return g_process_ending.load(); }

std::string create_task_group(int workers) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    char id[32];
    std::snprintf(id, sizeof id, "taskgroup$%u", ++r.counter);
    auto group = std::make_shared<TaskGroup>(workers);
    r.groups[id] = std::move(group);
    return id;
}

void destroy_task_group(const std::string& id, VYX_State* caller) {
    TaskGroupPtr dropped;  // torn down (if last) after the lock is released
    Registry& r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    auto it = r.groups.find(id);
    if (it == r.groups.end()) return;
    dropped = std::move(it->second);
    r.groups.erase(it);
    lock.unlock();
    // Stopped here even when calls on other threads still hold it, so that whichever of them
    // drops the last reference never has to wait for a running task.
    dropped->stop(caller);
}

TaskGroupPtr find_task_group(const std::string& id) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.groups.find(id);
    return it == r.groups.end() ? nullptr : it->second;
}

}  // namespace vyx::interp::jobs
