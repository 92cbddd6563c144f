// Entry point: registers the dbi_ functions and the "dbisession" type, then reads dbi.ini.
#include "config.h"
#include "functions.h"
#include "session_value.h"

extern "C" __attribute__((visibility("default"))) int PKG_Init(void* ctx, RegisterFunctionsFn reg,
                                                               void*) {
    static const FunctionEntry rows[] = {
        {"dbi_session", &sqldb::dbi_session},
        {"dbi_pool", &sqldb::dbi_pool},
        {"dbi_pool_session", &sqldb::dbi_pool_session},
        {"dbi_close", &sqldb::dbi_close},
        {"dbi_check", &sqldb::dbi_check},
        {"dbi_exec", &sqldb::dbi_exec},
        {"dbi_exec_direct", &sqldb::dbi_exec_direct},
        {"dbi_exec_async", &sqldb::dbi_exec_async},
        {"dbi_wait", &sqldb::dbi_wait},
        {"dbi_trans_begin", &sqldb::dbi_trans_begin},
        {"dbi_commit", &sqldb::dbi_commit},
        {"dbi_rollback", &sqldb::dbi_rollback},
        {"dbi_stmt", &sqldb::dbi_stmt},
        {"dbi_stmt_exec", &sqldb::dbi_stmt_exec},
        {"dbi_stmt_done", &sqldb::dbi_stmt_done},
        {"dbi_stmt_close", &sqldb::dbi_stmt_close},
        {"dbi_copy", &sqldb::dbi_copy},
        {"dbi_copy_raw", &sqldb::dbi_copy_raw},
        {"dbi_meta", &sqldb::dbi_meta},
        {"dbi_listen", &sqldb::dbi_listen},
        {"dbi_listen_remove", &sqldb::dbi_listen_remove},
        {"dbi_listen_check", &sqldb::dbi_listen_check},
    };
    try {
        reg(ctx, static_cast<int>(sizeof rows / sizeof rows[0]), rows);
        sqldb::session_type_register();
        sqldb::config_load_at_start();
    } catch (...) {
        // loading never fails the host; a broken configuration reads as absent
    }
    return 1;
}
