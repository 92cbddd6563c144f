// The body module's export: runs the plug-in's PKG_Init against the entry part's recorder.
#include "deferred/body_part.h"

#include <atomic>

#include "deferred/body_protocol.h"

// The plug-in's own entry point, compiled into the body; the body exports only vyx_body_open.
extern "C" int PKG_Init(void* ctx, RegisterFunctionsFn reg, void* user);

namespace {

// Set once by vyx_body_open; object types are taken only while PKG_Init runs.
VyxBodyHost body_host{};
std::atomic<const void*> lent_services{nullptr};
std::atomic<const char*> entry_file{nullptr};
std::atomic<bool> taking_types{false};

}  // namespace

// Inside the body every object type registration goes to the entry part, which registered the
// type with the host when the plug-in loaded and forwards its callbacks to this manager. Hidden,
// so that it binds only the body's own calls; the host's function stays what everyone else calls.
extern "C" __attribute__((visibility("hidden"))) int VYX_RegisterAnyMan(const char* name,
                                                                        AnyManager* manager) {
    if (!taking_types.load(std::memory_order_acquire) || !body_host.register_type) return 0;
    return body_host.register_type(body_host.ctx, name, manager);
}

extern "C" __attribute__((visibility("default"))) int vyx_body_open(const VyxBodyHost* host) {
    if (!host || !host->register_functions || !host->register_type) return 0;
    body_host = *host;
    lent_services.store(host->services, std::memory_order_release);
    entry_file.store(host->plugin_file, std::memory_order_release);
    taking_types.store(true, std::memory_order_release);
    int rc = 0;
    try {
        rc = PKG_Init(host->ctx, host->register_functions, nullptr);
    } catch (...) {
        rc = 0;
    }
    taking_types.store(false, std::memory_order_release);
    body_host.ctx = nullptr;
    return rc;
}

namespace vyx::deferred {

const void* entry_services() { return lent_services.load(std::memory_order_acquire); }

const char* plugin_file() {
    const char* file = entry_file.load(std::memory_order_acquire);
    return file ? file : "";
}

}  // namespace vyx::deferred
