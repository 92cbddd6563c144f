// The functions of the plug-in, by name: what the entry part registers at load. The body's table
// (../plugin_entry.cpp) is checked against this list when the body is compiled
// (deferred/name_check.h), so the two cannot drift apart.
#pragma once

namespace vyx::remote::entry {

inline constexpr const char* kFunctionNames[] = {
    "client_session_alias", "client_session",        "client_destroy",
    "client_exec",          "client_call",           "client_info",
    "client_admin",         "client_default_service", "client_bgrun_exec",
    "client_bgrun_list",    "client_bgrun_cancel",   "client_batch_exec",
    "client_batch_call",    "client_batch_any",      "client_batch_all",
    "client_batch_setparallel", "client_batch_cancel", "client_batch_wait",
};

}  // namespace vyx::remote::entry
