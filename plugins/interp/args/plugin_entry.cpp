// Entry point of args_addon: the deferred-call object type first, then the four functions.
#include "args/deferred_call.h"
#include "args/magic_functions.h"
#include "vyx/host.h"

namespace {

const FunctionEntry kFunctions[] = {
    {"magic_arg", args::magic_arg},
    {"magic_set", args::magic_set},
    {"magic_get", args::magic_get},
    {"magic_defer", args::magic_defer},
};

}  // namespace

extern "C" VYX_API int PKG_Init(void* ctx, RegisterFunctionsFn reg, void*) {
    try {
        args::register_deferred_call_type();
    } catch (...) {
    }
    if (reg) reg(ctx, static_cast<int>(sizeof kFunctions / sizeof kFunctions[0]), kFunctions);
    return 1;
}
