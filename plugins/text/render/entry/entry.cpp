// The library the host loads: registers the template functions and the "$tplview" and
// "$tplcontents" types. They live in the body (modules/render_addon_body.so), opened when a
// script first calls one of the functions.
#include "deferred/entry_part.h"
#include "function_names.h"

namespace {

// Both types have member and operator callbacks (../view_objects.cpp).
constexpr vyx::deferred::ObjectTypeSpec kObjectTypes[] = {
    {"$tplview", true, true},
    {"$tplcontents", true, true},
};

const vyx::deferred::EntrySpec kSpec =
    vyx::deferred::entry_spec("render_addon", "render_addon_body.so",
                              vyx::text::render::entry::kFunctionNames, kObjectTypes);

}  // namespace

extern "C" __attribute__((visibility("default"))) int PKG_Init(void* ctx, RegisterFunctionsFn reg,
                                                               void*) {
    return vyx::deferred::register_entry(kSpec, ctx, reg) ? 1 : 0;
}
