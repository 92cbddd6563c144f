// The error a plug-in raised on this thread, waiting for the interpreter to pick it up.
#include <atomic>
#include <optional>
#include <string>

#include "kernel/pending_error.h"
#include "vyx/hostctl.h"

namespace vyx::kernel {

constinit std::atomic<int> g_errors_waiting{0};

}  // namespace vyx::kernel

namespace {

using vyx::kernel::g_errors_waiting;

struct Waiting {
    std::optional<std::string> message;
    ~Waiting() {
        if (message) g_errors_waiting.fetch_sub(1, std::memory_order_relaxed);  // the thread ends
    }
};

std::optional<std::string>& pending() {
    thread_local Waiting waiting;
    return waiting.message;
}

}  // namespace

extern "C" {

VYX_API void VYX_SetError(VYX_State*, const char* message) {
    try {
        auto& p = pending();
        const bool was_waiting = p.has_value();
        p = std::string(message && *message ? message : "error in native function");
        if (!was_waiting) g_errors_waiting.fetch_add(1, std::memory_order_relaxed);
    } catch (...) {
        // Out of memory while recording the message: keep whatever was pending.
    }
}

VYX_API int vyx_take_error(char** message) {
    if (g_errors_waiting.load(std::memory_order_relaxed) == 0) return 0;  // no thread has one
    auto& p = pending();
    if (!p) return 0;
    if (message) *message = VYX_StrdupEx(p->data(), p->size());
    p.reset();
    g_errors_waiting.fetch_sub(1, std::memory_order_relaxed);
    return 1;
}

VYX_API int vyx_error_pending(void) { return vyx::kernel::errors_waiting(); }

}  // extern "C"
