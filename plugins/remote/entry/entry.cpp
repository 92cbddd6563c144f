// The library the host loads: starts the network thread, registers the client_ functions and
// the "$clientsession" type. The functions live in the body (modules/remote_addon_body.so, with
// Boost.Thread, oneTBB and zlib), opened when a script first calls one of them; its I/O context
// then runs on the network thread started here.
#include "deferred/entry_part.h"
#include "function_names.h"
#include "entry/network_thread.h"

namespace {

constexpr vyx::deferred::ObjectTypeSpec kObjectTypes[] = {
    {"$clientsession", /*has_member=*/true, /*has_operator=*/false},
};

const vyx::deferred::EntrySpec kSpec =
    vyx::deferred::entry_spec("remote_addon", "remote_addon_body.so",
                              vyx::remote::entry::kFunctionNames, kObjectTypes,
                              &vyx::remote::entry::network_thread_services());

}  // namespace

extern "C" __attribute__((visibility("default"))) int PKG_Init(void* ctx, RegisterFunctionsFn reg,
                                                               void* /*user*/) {
    try {
        vyx::remote::entry::network_thread_start();
        return vyx::deferred::register_entry(kSpec, ctx, reg) ? 1 : 0;
    } catch (...) {
        return 0;  // without its network thread the plug-in offers nothing
    }
}
