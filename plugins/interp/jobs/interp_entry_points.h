// The interpreter library's entry points, loaded at plug-in start from the host program's folder
// and bound by name. They are written only while the plug-in starts and read afterwards, without
// a lock, by script threads and worker threads.
#pragma once

#include "vyx/interp.h"

namespace vyx::interp::jobs {

struct InterpEntryPoints {
    RawCallFn raw_call = nullptr;
    SetStateFn set_state = nullptr;
    InterpNewGroupFn new_group = nullptr;
    InterpDeleteGroupFn delete_group = nullptr;
    InterpAddGroupFn add_group = nullptr;
    GetOrigUserIDFn orig_user_id = nullptr;
    NewInterpFn new_interp = nullptr;

    // Everything a worker needs to give a task a fresh interpreter (raw_call aside: without it
    // the task's call counts as failed).
    bool can_prepare_interpreter() const {
        return set_state && new_group && delete_group && new_interp;
    }
};

const InterpEntryPoints& interp_entry_points();

// Loads the library beside the host program and binds the seven names. Failures are written to
// the standard error stream; the slots bound before a missing name stay bound.
void bind_interp_entry_points();

}  // namespace vyx::interp::jobs
