// The functions of the plug-in, by name: what the entry part registers at load. The body's table
// (../functions/plugin.cpp) is checked against this list when the body is compiled
// (deferred/name_check.h), so the two cannot drift apart.
#pragma once

namespace vyx::database::entry {

inline constexpr const char* kFunctionNames[] = {
    "dbi_session",     "dbi_pool",          "dbi_pool_session", "dbi_close",
    "dbi_check",       "dbi_exec",          "dbi_exec_direct",  "dbi_exec_async",
    "dbi_wait",        "dbi_trans_begin",   "dbi_commit",       "dbi_rollback",
    "dbi_stmt",        "dbi_stmt_exec",     "dbi_stmt_done",    "dbi_stmt_close",
    "dbi_copy",        "dbi_copy_raw",      "dbi_meta",         "dbi_listen",
    "dbi_listen_remove", "dbi_listen_check",
};

}  // namespace vyx::database::entry
