// The library the host loads: registers the fs_ functions. They live in the body
// (modules/paths_addon_body.so, with Boost.Filesystem and POCO), opened when a script first
// calls one of them.
#include "deferred/entry_part.h"
#include "function_names.h"

namespace {

const vyx::deferred::EntrySpec kSpec =
    vyx::deferred::entry_spec("paths_addon", "paths_addon_body.so", vyx::os::paths::entry::kFunctionNames);

}  // namespace

extern "C" __attribute__((visibility("default"))) int PKG_Init(void* ctx, RegisterFunctionsFn reg,
                                                               void*) {
    return vyx::deferred::register_entry(kSpec, ctx, reg) ? 1 : 0;
}
