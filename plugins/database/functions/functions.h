// The script functions of the plug-in, in registration order.
#ifndef SQLDB_FUNCTIONS_H
#define SQLDB_FUNCTIONS_H

#include "vyx/host.h"

namespace vyx::database {

// Declares the entry points that scripts call, all with one signature so that their addresses fit
// the same registration table. The macro serves this list alone and is undefined after it. A
// function added here also needs a row in plugin.cpp and its name in entry/function_names.h, which
// a static_assert compares.
#define SQLDB_FUNCTION(name) int name(VYX_State* L, TObject* args, int argc, TObject* result)
SQLDB_FUNCTION(dbi_session);
SQLDB_FUNCTION(dbi_pool);
SQLDB_FUNCTION(dbi_pool_session);
SQLDB_FUNCTION(dbi_close);
SQLDB_FUNCTION(dbi_check);
SQLDB_FUNCTION(dbi_exec);
SQLDB_FUNCTION(dbi_exec_direct);
SQLDB_FUNCTION(dbi_exec_async);
SQLDB_FUNCTION(dbi_wait);
SQLDB_FUNCTION(dbi_trans_begin);
SQLDB_FUNCTION(dbi_commit);
SQLDB_FUNCTION(dbi_rollback);
SQLDB_FUNCTION(dbi_stmt);
SQLDB_FUNCTION(dbi_stmt_exec);
SQLDB_FUNCTION(dbi_stmt_done);
SQLDB_FUNCTION(dbi_stmt_close);
SQLDB_FUNCTION(dbi_copy);
SQLDB_FUNCTION(dbi_copy_raw);
SQLDB_FUNCTION(dbi_meta);
SQLDB_FUNCTION(dbi_listen);
SQLDB_FUNCTION(dbi_listen_remove);
SQLDB_FUNCTION(dbi_listen_check);
#undef SQLDB_FUNCTION

}  // namespace vyx::database

#endif
