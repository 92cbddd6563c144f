// The library the host loads: registers the 93 array functions and the four array object types.
// They live in the body (modules/ndarray_addon_body.so, with xtensor's code, SLEEF and the
// instruction-set kernels), opened when a script first calls one of them.
#include "deferred/entry_part.h"
#include "function_names.h"

namespace {

// Every array type has member and operator callbacks (../plugin_entry.cpp).
constexpr vyx::deferred::ObjectTypeSpec kObjectTypes[] = {
    {"$xboolarray", true, true},
    {"$xintarray", true, true},
    {"$xint64array", true, true},
    {"$xdoublearray", true, true},
};

const vyx::deferred::EntrySpec kSpec =
    vyx::deferred::entry_spec("ndarray_addon", "ndarray_addon_body.so",
                              vyx::array::entry::kFunctionNames, kObjectTypes);

}  // namespace

extern "C" __attribute__((visibility("default"))) int PKG_Init(void* ctx, RegisterFunctionsFn reg,
                                                               void* /*user*/) {
    return vyx::deferred::register_entry(kSpec, ctx, reg) ? 1 : 0;
}
