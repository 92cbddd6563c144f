// The body's PKG_Init, run when the body is opened at the first client_ call (entry/entry.cpp):
// hands the I/O context to the network thread, registers the 18 client functions and the
// "$clientsession" type. At unload the batch thread and the I/O loop are stopped before anything
// else goes away.
#include "batch_engine.h"
#include "deferred/name_check.h"
#include "entry/function_names.h"
#include "plugin_state.h"
#include "script_functions.h"
#include "value/session_value.h"

namespace vyx::remote {
namespace {

constexpr FunctionEntry kFunctions[] = {
    {"client_session_alias", client_session_alias},
    {"client_session", client_session},
    {"client_destroy", client_destroy},
    {"client_exec", client_exec},
    {"client_call", client_call},
    {"client_info", client_info},
    {"client_admin", client_admin},
    {"client_default_service", client_default_service},
    {"client_bgrun_exec", client_bgrun_exec},
    {"client_bgrun_list", client_bgrun_list},
    {"client_bgrun_cancel", client_bgrun_cancel},
    {"client_batch_exec", client_batch_exec},
    {"client_batch_call", client_batch_call},
    {"client_batch_any", client_batch_any},
    {"client_batch_all", client_batch_all},
    {"client_batch_setparallel", client_batch_setparallel},
    {"client_batch_cancel", client_batch_cancel},
    {"client_batch_wait", client_batch_wait},
};
static_assert(vyx::deferred::names_agree(kFunctions, entry::kFunctionNames),
              "entry/function_names.h must list exactly the functions of this table");

// Frames still queued when the process ends (the last request-done notice, say) get this long
// to reach the socket before the network thread stops.
constexpr std::chrono::milliseconds kUnloadFlushBound{500};

struct UnloadStop {
    ~UnloadStop() {
        batch().shutdown();
        flush_queued_frames(kUnloadFlushBound);
        network().stop();
    }
} unload_stop;

}  // namespace
}  // namespace vyx::remote

extern "C" __attribute__((visibility("default"))) int PKG_Init(void* ctx, RegisterFunctionsFn reg,
                                                               void* /*user*/) {
    using namespace vyx::remote;
    try {
        network().start();
    } catch (...) {
        return 0;  // without its network thread the plug-in offers nothing
    }
    reg(ctx, static_cast<int>(sizeof kFunctions / sizeof kFunctions[0]), kFunctions);
    vyx::session_type_register<ClientSessionType>();
    return 1;
}
