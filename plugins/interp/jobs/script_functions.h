// The nine task-group script functions, in registration order.
#pragma once

#include "vyx/abi.h"

namespace vyx::interp::jobs {

int taskgroup_create(VYX_State* L, TObject* args, int argc, TObject* result);
// May block until tasks running on other workers have ended, or until the calling script is itself
// asked to stop.
int taskgroup_destroy(VYX_State* L, TObject* args, int argc, TObject* result);
int taskgroup_run(VYX_State* L, TObject* args, int argc, TObject* result);
int taskgroup_wait_all(VYX_State* L, TObject* args, int argc, TObject* result);
// Status 0 comes with a value, -2 means no uncollected task, and -1 covers time-outs, stops, bad
// arguments and unknown groups.
int taskgroup_wait_any(VYX_State* L, TObject* args, int argc, TObject* result);
int taskgroup_wait(VYX_State* L, TObject* args, int argc, TObject* result);
int taskgroup_cancel(VYX_State* L, TObject* args, int argc, TObject* result);
int taskgroup_cancel_all(VYX_State* L, TObject* args, int argc, TObject* result);
int taskgroup_list(VYX_State* L, TObject* args, int argc, TObject* result);

}  // namespace vyx::interp::jobs
