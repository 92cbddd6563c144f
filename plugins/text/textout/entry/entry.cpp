// The library the host loads: registers the formatting, printing, hex and time-parsing
// functions. They live in the body (modules/textout_addon_body.so, with fmt and the value
// printer), opened when a script first calls one of them.
#include "deferred/entry_part.h"

namespace {

// The names the body registers (../plugin_entry.cpp), each once.
constexpr const char* kFunctionNames[] = {
    "fmt",   "fmt_locale", "fmt_join", "fmt_join_locale", "fmt_str", "print",
    "println", "hex",      "unhex",    "vprint",          "vprintln", "strptime",
};

const vyx::deferred::EntrySpec kSpec =
    vyx::deferred::entry_spec("textout_addon", "textout_addon_body.so", kFunctionNames);

}  // namespace

extern "C" __attribute__((visibility("default"))) int PKG_Init(void* ctx, RegisterFunctionsFn reg,
                                                               void*) {
    return vyx::deferred::register_entry(kSpec, ctx, reg) ? 1 : 0;
}
