// Entry point of args_addon: the deferred-call object type first, then the four functions.
#include "args/deferred_call.h"
#include "args/magic_functions.h"
#include "vyx/host.h"

namespace {

const FunctionEntry kFunctions[] = {
    {"magic_arg", vyx::interp::args::magic_arg},
    {"magic_set", vyx::interp::args::magic_set},
    {"magic_get", vyx::interp::args::magic_get},
    {"magic_defer", vyx::interp::args::magic_defer},
};

}  // namespace

extern "C" VYX_API int PKG_Init(void* ctx, RegisterFunctionsFn reg, void*) {
    try {
        vyx::interp::args::register_deferred_call_type();
    } catch (...) {
    }
    if (reg) reg(ctx, static_cast<int>(sizeof kFunctions / sizeof kFunctions[0]), kFunctions);
    return 1;
}
