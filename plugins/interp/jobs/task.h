// One call of a named script function, run by a worker of a task group in a fresh interpreter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vyx/host.h"

namespace vyx::interp::jobs {

enum class TaskState : int32_t { wait = 0, run = 1, done = 2, canceling = 3, canceled = 4 };

// Outcome codes of a task (and of a time-out inside taskgroup_wait_any).
enum class TaskStatus : int32_t { ok = 0, failed = 1, timeout = 2, canceled = 3 };

const char* task_state_text(TaskState s);

// Every field but the name and the inputs is guarded by the owning group's lock.
struct TaskWrap {
    TaskWrap();  // takes a fresh name "task#0x..." from a process-wide counter
    ~TaskWrap();  // releases whatever host values were never collected
    TaskWrap(const TaskWrap&) = delete;
    TaskWrap& operator=(const TaskWrap&) = delete;

    const std::string name;
    std::string user_id;
    std::string function;
    InterpWrapper* wrapper = nullptr;  // its state runs the call; null once released
    TObject* args = nullptr;           // copies in the wrapper's state; null when none
    int32_t argc = 0;

    TaskState state = TaskState::wait;
    bool delivered = false;  // the outcome below is final
    bool collected = false;  // a wait has taken the outcome
    TaskStatus status = TaskStatus::ok;
    TObject* value = nullptr;  // the call's result, in the wrapper's state; null: nil

    VYX_State* worker_state() const { return wrapper ? wrapper->L : nullptr; }
    // Asks the interpreter running the call to end it (a no-op once released).
    void request_stop();
    // Frees the result value, the argument copies and the wrapper, in the wrapper's state.
    void release_host_values();
};

using TaskPtr = std::shared_ptr<TaskWrap>;

}  // namespace vyx::interp::jobs
