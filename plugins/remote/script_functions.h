// The plug-in's script functions, in registration order.
#pragma once

#include "vyx/host.h"

namespace vyx::remote {

// Script entry points sharing one signature: the host state, the arguments with their count, and a
// slot for the result. Opening a session, directly or by alias, makes the slot a table holding
// either 0 and the session value or an error code and its text, and returns 1 in both cases.
int client_session_alias(VYX_State* L, TObject* args, int argc, TObject* result);
int client_session(VYX_State* L, TObject* args, int argc, TObject* result);
// Returns 0 without touching result when the first argument is missing or not an any value;
// otherwise result becomes 1, even if no client was found to close.
int client_destroy(VYX_State* L, TObject* args, int argc, TObject* result);
int client_exec(VYX_State* L, TObject* args, int argc, TObject* result);
int client_call(VYX_State* L, TObject* args, int argc, TObject* result);
int client_info(VYX_State* L, TObject* args, int argc, TObject* result);
int client_admin(VYX_State* L, TObject* args, int argc, TObject* result);
int client_default_service(VYX_State* L, TObject* args, int argc, TObject* result);
int client_bgrun_exec(VYX_State* L, TObject* args, int argc, TObject* result);
int client_bgrun_list(VYX_State* L, TObject* args, int argc, TObject* result);
int client_bgrun_cancel(VYX_State* L, TObject* args, int argc, TObject* result);
int client_batch_exec(VYX_State* L, TObject* args, int argc, TObject* result);
int client_batch_call(VYX_State* L, TObject* args, int argc, TObject* result);
int client_batch_any(VYX_State* L, TObject* args, int argc, TObject* result);
int client_batch_all(VYX_State* L, TObject* args, int argc, TObject* result);
int client_batch_setparallel(VYX_State* L, TObject* args, int argc, TObject* result);
int client_batch_cancel(VYX_State* L, TObject* args, int argc, TObject* result);
int client_batch_wait(VYX_State* L, TObject* args, int argc, TObject* result);

}  // namespace vyx::remote
