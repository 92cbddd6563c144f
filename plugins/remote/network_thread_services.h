// The network thread is started by the entry part when the plug-in loads (entry/network_thread.h);
// the body, opened at the first client_ call, runs its I/O context on it (plugin_state.cpp).
#pragma once

namespace vyx::remote {

struct NetworkThreadServices {
    // Hands loop(arg) to the network thread, which runs it until it returns. False when the
    // thread already runs a loop or is ending.
    bool (*run)(void (*loop)(void*), void* arg);
    // Waits until the loop handed over has returned; at once when called on the network thread.
    void (*wait)();
};

}  // namespace vyx::remote
