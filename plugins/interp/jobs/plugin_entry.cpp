// Entry point of jobs_addon: binds the interpreter library, then registers the task-group
// functions.
#include "jobs/interp_entry_points.h"
#include "jobs/script_functions.h"
#include "vyx/host.h"

namespace {

const FunctionEntry kFunctions[] = {
    {"taskgroup_create", vyx::interp::jobs::taskgroup_create},
    {"taskgroup_destroy", vyx::interp::jobs::taskgroup_destroy},
    {"taskgroup_run", vyx::interp::jobs::taskgroup_run},
    {"taskgroup_wait_all", vyx::interp::jobs::taskgroup_wait_all},
    {"taskgroup_wait_any", vyx::interp::jobs::taskgroup_wait_any},
    {"taskgroup_wait", vyx::interp::jobs::taskgroup_wait},
    {"taskgroup_cancel", vyx::interp::jobs::taskgroup_cancel},
    {"taskgroup_cancel_all", vyx::interp::jobs::taskgroup_cancel_all},
    {"taskgroup_list", vyx::interp::jobs::taskgroup_list},
};

}  // namespace

extern "C" VYX_API int PKG_Init(void* ctx, RegisterFunctionsFn reg, void*) {
    try {
        vyx::interp::jobs::bind_interp_entry_points();
    } catch (...) {
        // binding reports on the standard error stream; the functions are registered anyway
    }
    if (reg) reg(ctx, static_cast<int>(sizeof kFunctions / sizeof kFunctions[0]), kFunctions);
    return 1;
}
