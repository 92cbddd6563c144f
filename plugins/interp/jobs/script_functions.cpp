/*
 * Turns script calls into operations on task groups. Arguments are checked first, then the group
 * is looked up by its id and the work is handed to the group functions. Most answers are a
 * two-slot table with a status in slot 0 and a value or text in slot 1, while some refusals return
 * 0 instead. The TaskGroupPtr held through a call keeps the group's memory alive if another thread
 * destroys the group meanwhile.
 */
#include "jobs/script_functions.h"

#include <stdexcept>
#include <string>

#include "jobs/interp_entry_points.h"
#include "jobs/messages.h"
#include "jobs/task_group.h"
#include "value/boundary.h"
#include "value/table_writers.h"

namespace vyx::interp::jobs {

namespace {

// A group argument: any string; its narrow text.
bool is_text(const TObject* v) { return VYX_StringCheckAll(v) != 0; }
// Copies the text into a string of its own; callers test the argument with is_text first.
std::string text_of(const TObject* v) { return std::string(VYX_AsString(v)); }

std::string not_found(const std::string& id) { return "can't find taskgroup " + id; }

// A literal such as kTimeout can only convert to this overload; integers take the one below.
void set_pair(vyx::TableRef& r, int32_t status, const std::string& text) {
    r.table_set_int(0, status);
    r.table_set_string(1, text);
}

void set_pair(vyx::TableRef& r, int32_t status, int32_t value) {
    r.table_set_int(0, status);
    r.table_set_int(1, value);
}

// A group holding more workers than this is refused: each worker is an operating-system thread.
constexpr int kMaxWorkers = 1024;

}  // namespace

int taskgroup_create(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&] {
        if (argc < 1 || !VYX_NumberCheck(&args[0])) return 0;
        const int32_t count = VYX_AsInt(&args[0]);
        // Tested before the group is made, so a refused count starts no thread: 1024 passes, 1025
        // throws.
        if (count > kMaxWorkers)
            throw std::invalid_argument("taskgroup_create: at most " + std::to_string(kMaxWorkers) +
                                        " worker threads");
        // A negative count becomes 0. A group without workers still accepts tasks, but they stay
        // queued until canceled or until the group is destroyed.
        const std::string id = create_task_group(count > 0 ? count : 0);
        VYX_SetString(L, result, id.c_str());
        return 1;
    });
}

int taskgroup_destroy(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&] {
        if (argc < 1 || !is_text(&args[0])) return 0;
        // An unknown id is ignored, so the answer is 1 either way. L is passed so that a stop
        // request to this script ends the wait for busy workers.
        destroy_task_group(text_of(&args[0]), L);
        VYX_SetInt(L, result, 1);
        return 1;
    });
}

int taskgroup_run(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&] {
        if (argc < 2 || !is_text(&args[0])) return 0;
        // A function value gets past the argument check so that it can be refused below with -2;
        // an unknown group is reported before that.
        const bool by_value = VYX_GetType(&args[1]) == VT_FUNCTION;
        if (!by_value && !is_text(&args[1])) return 0;
        auto r = vyx::TableRef::result_pair(L, result);
        const std::string id = text_of(&args[0]);
        TaskGroupPtr group = find_task_group(id);
        if (!group) {
            set_pair(r, -1, not_found(id));
            return 1;
        }
        if (by_value) {
            set_pair(r, -2, kOnlyNamedFunctions);
            return 1;
        }
        const InterpEntryPoints& ep = interp_entry_points();
        if (!ep.orig_user_id) {
            set_pair(r, -1, kNoUserIdEntry);
            return 1;
        }
        const char* user = ep.orig_user_id(L);
        const std::string user_id = user ? user : "local";
        // The first two arguments are the group and the function, so five arguments leave three
        // for the task and two leave none. submit_task copies them, because the task can outlive
        // this call.
        const std::string name =
            submit_task(group->core(), user_id, text_of(&args[1]), argc > 2 ? args + 2 : nullptr,
                        argc - 2);
        set_pair(r, 0, name);
        return 1;
    });
}

int taskgroup_wait_all(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&] {
        auto r = vyx::TableRef::result_pair(L, result);
        if (argc < 1 || !is_text(&args[0])) {
            set_pair(r, -1, kBadArgument);
            return 1;
        }
        const std::string id = text_of(&args[0]);
        TaskGroupPtr group = find_task_group(id);
        if (!group) {
            set_pair(r, -1, not_found(id));
            return 1;
        }
        // The pair is completed before the wait because values are collected straight into the
        // nested table. If the wait is stopped, set_pair overwrites both slots, and values already
        // collected are not returned.
        r.table_set_int(0, 0);
        Hash* values = VYX_ForceTable(L, VYX_HashSetInt(L, r.table, 1), 4);
        try {
            wait_all_tasks(group->core(), L, values);
        } catch (const WaitStopped&) {
            set_pair(r, -1, kStopped);
        }
        return 1;
    });
}

int taskgroup_wait_any(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&] {
        auto r = vyx::TableRef::result_pair(L, result);
        if (argc < 1 || !is_text(&args[0]) || (argc > 1 && !VYX_NumberCheck(&args[1]))) {
            set_pair(r, -1, kBadArgument);
            return 1;
        }
        // Leaving the time-out out means 0, which waits without limit; a negative one does not
        // wait.
        const int32_t timeout_ms = argc > 1 ? VYX_AsInt(&args[1]) : 0;
        const std::string id = text_of(&args[0]);
        TaskGroupPtr group = find_task_group(id);
        if (!group) {
            set_pair(r, -1, not_found(id));
            return 1;
        }
        // Starts as nil so that freeing it below is valid even when no task was collected.
        TObject value;
        vyx_init_nil(&value);
        std::optional<TaskStatus> status;
        try {
            status = wait_any_task(group->shared_core(), timeout_ms, L, &value);
        } catch (const WaitStopped&) {
            set_pair(r, -1, kStopped);
            return 1;
        }
        if (!status) {
            set_pair(r, -2, kNoTask);
        } else if (*status == TaskStatus::timeout) {
            set_pair(r, -1, kTimeout);
        } else {
            // Failed and canceled tasks also answer 0 with their value, so a script can't tell
            // them from successful ones by the status.
            r.table_set_int(0, 0);
            TObject* slot = VYX_HashSetInt(L, r.table, 1);
            VYX_DupObject(L, slot, &value, 1);
        }
        VYX_FreeObjectContent(L, &value);
        return 1;
    });
}

int taskgroup_wait(VYX_State*, TObject*, int, TObject*) { return 1; }

int taskgroup_cancel(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&] {
        if (argc < 2 || !is_text(&args[0]) || !is_text(&args[1])) return 0;
        if (argc > 2 && !VYX_NumberCheck(&args[2])) return 0;
        TaskGroupPtr group = find_task_group(text_of(&args[0]));
        if (!group) return 0;
        // Without a third argument the call waits until the task ends or this script is asked to
        // stop.
        const int32_t waits = argc > 2 ? VYX_AsInt(&args[2]) : -1;
        VYX_FreeObjectContent(L, result);
        auto r = vyx::TableRef::result_pair(L, result);
        const int answer = cancel_task(group->core(), text_of(&args[1]), waits, L);
        // cancel_task's 0 becomes 1, which therefore also covers an unknown or finished task. With
        // 50 waits and a task still running after them, slot 1 holds 2.
        set_pair(r, 0, answer == 2 ? 2 : 1);
        return 1;
    });
}

int taskgroup_cancel_all(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&] {
        auto r = vyx::TableRef::result_pair(L, result);
        if (argc < 1 || !is_text(&args[0])) {
            set_pair(r, -1, kBadArgument);
            return 1;
        }
        const std::string id = text_of(&args[0]);
        if (!find_task_group(id)) set_pair(r, -1, not_found(id));
        return 1;
    });
}

int taskgroup_list(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&] {
        if (argc < 1 || !is_text(&args[0])) return 0;
        TaskGroupPtr group = find_task_group(text_of(&args[0]));
        if (!group) return 0;
        // The list goes directly into result, without a status pair.
        list_tasks(group->core(), L, result);
        return 1;
    });
}

}  // namespace vyx::interp::jobs
