// The error a plug-in raised on this thread, waiting for the interpreter to pick it up.
#include <optional>
#include <string>

#include "vyx/hostctl.h"

namespace {

std::optional<std::string>& pending() {
    thread_local std::optional<std::string> message;
    return message;
}

}  // namespace

extern "C" {

VYX_API void VYX_SetError(VYX_State*, const char* message) {
    try {
        pending() = std::string(message && *message ? message : "error in native function");
    } catch (...) {
        // Out of memory while recording the message: keep whatever was pending.
    }
}

VYX_API int vyx_take_error(char** message) {
    auto& p = pending();
    if (!p) return 0;
    if (message) *message = VYX_StrdupEx(p->data(), p->size());
    p.reset();
    return 1;
}

}  // extern "C"
