#include "jobs/task.h"

#include <atomic>
#include <cstdio>

namespace vyx::interp::jobs {

namespace {

// Names come from a counter, not from addresses: an address can come back for a later task,
// and a stale name must never reach another task.
std::string next_task_name() {
    static std::atomic<uint64_t> counter{0};
    char buf[48];
    std::snprintf(buf, sizeof buf, "task#0x%llx",
                  static_cast<unsigned long long>(counter.fetch_add(1) + 1));
    return buf;
}

}  // namespace

const char* task_state_text(TaskState s) {
    switch (s) {
        case TaskState::wait: return "wait";
        case TaskState::run: return "run";
        case TaskState::done: return "done";
        case TaskState::canceling: return "canceling";
        case TaskState::canceled: return "canceled";
    }
    return "Unknown";
}

TaskWrap::TaskWrap() : name(next_task_name()) {}

TaskWrap::~TaskWrap() { release_host_values(); }

void TaskWrap::request_stop() {
    if (wrapper && wrapper->run_control)
        __atomic_store_n(&wrapper->run_control->stop_request, 1, __ATOMIC_RELAXED);
}

void TaskWrap::release_host_values() {
    VYX_State* L = worker_state();
    if (value) {
        VYX_FreeObj(L, value);
        value = nullptr;
    }
    if (args) {
        VYX_FreeObjs(L, args, argc);
        args = nullptr;
        argc = 0;
    }
    if (wrapper) {
        VYX_InterpFreeLWrap(wrapper);
        wrapper = nullptr;
    }
}

}  // namespace vyx::interp::jobs
