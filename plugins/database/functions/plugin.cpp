// Entry point: registers the dbi_ functions and the "dbisession" type, then reads dbi.ini.
#include "deferred/name_check.h"
#include "entry/function_names.h"
#include "sessions/config.h"
#include "functions/functions.h"
#include "sessions/session_value.h"
#include "value/boundary.h"

namespace {

// Every function behind one more guard: whatever a function lets escape (an allocation failure,
// a library error outside its own handlers) becomes a script error instead of crossing into the
// host.
template <ScriptFunction F>
int guarded(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&] { return F(L, args, argc, result); });
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int PKG_Init(void* ctx, RegisterFunctionsFn reg,
                                                               void*) {
    static constexpr FunctionEntry rows[] = {
        {"dbi_session", &guarded<&vyx::database::dbi_session>},
        {"dbi_pool", &guarded<&vyx::database::dbi_pool>},
        {"dbi_pool_session", &guarded<&vyx::database::dbi_pool_session>},
        {"dbi_close", &guarded<&vyx::database::dbi_close>},
        {"dbi_check", &guarded<&vyx::database::dbi_check>},
        {"dbi_exec", &guarded<&vyx::database::dbi_exec>},
        {"dbi_exec_direct", &guarded<&vyx::database::dbi_exec_direct>},
        {"dbi_exec_async", &guarded<&vyx::database::dbi_exec_async>},
        {"dbi_wait", &guarded<&vyx::database::dbi_wait>},
        {"dbi_trans_begin", &guarded<&vyx::database::dbi_trans_begin>},
        {"dbi_commit", &guarded<&vyx::database::dbi_commit>},
        {"dbi_rollback", &guarded<&vyx::database::dbi_rollback>},
        {"dbi_stmt", &guarded<&vyx::database::dbi_stmt>},
        {"dbi_stmt_exec", &guarded<&vyx::database::dbi_stmt_exec>},
        {"dbi_stmt_done", &guarded<&vyx::database::dbi_stmt_done>},
        {"dbi_stmt_close", &guarded<&vyx::database::dbi_stmt_close>},
        {"dbi_copy", &guarded<&vyx::database::dbi_copy>},
        {"dbi_copy_raw", &guarded<&vyx::database::dbi_copy_raw>},
        {"dbi_meta", &guarded<&vyx::database::dbi_meta>},
        {"dbi_listen", &guarded<&vyx::database::dbi_listen>},
        {"dbi_listen_remove", &guarded<&vyx::database::dbi_listen_remove>},
        {"dbi_listen_check", &guarded<&vyx::database::dbi_listen_check>},
    };
    static_assert(vyx::deferred::names_agree(rows, vyx::database::entry::kFunctionNames),
                  "entry/function_names.h must list exactly the functions of this table");
    try {
        reg(ctx, static_cast<int>(sizeof rows / sizeof rows[0]), rows);
        vyx::database::session_type_register();
        vyx::database::config_load_at_start();
    } catch (...) {
        // loading never fails the host; a broken configuration reads as absent
    }
    return 1;
}
