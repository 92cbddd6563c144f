// The library the host loads: registers the formatting, printing, hex and time-parsing
// functions. They live in the body (modules/textout_addon_body.so, with fmt and the value
// printer), opened when a script first calls one of them.
#include "deferred/entry_part.h"
#include "function_names.h"

namespace {

const vyx::deferred::EntrySpec kSpec =
    vyx::deferred::entry_spec("textout_addon", "textout_addon_body.so",
                              vyx::text::textout::entry::kFunctionNames);

}  // namespace

extern "C" __attribute__((visibility("default"))) int PKG_Init(void* ctx, RegisterFunctionsFn reg,
                                                               void*) {
    return vyx::deferred::register_entry(kSpec, ctx, reg) ? 1 : 0;
}
