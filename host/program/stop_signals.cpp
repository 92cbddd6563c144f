#include "stop_signals.h"

#include <signal.h>

#include <cstdlib>

namespace vyx::program {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::int32_t* g_stop_request = nullptr;
volatile sig_atomic_t g_caught = 0;

void end_by_signal(int sig) {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    ::sigaction(sig, &plain, nullptr);
    ::raise(sig);
}

// Only async-signal-safe work: two stores, or the default action for a repeated signal.
extern "C" void on_stop_signal(int sig) {
    if (g_caught) {
        end_by_signal(sig);
        return;
    }
    g_caught = sig;
    __atomic_store_n(g_stop_request, 1, __ATOMIC_RELAXED);
}

// Registered before any plug-in is loaded, so it runs after their exit steps and destructors.
extern "C" void raise_caught_signal_at_exit() {
    if (g_caught) end_by_signal(g_caught);
}

}  // namespace

void stop_script_on_signals(volatile std::int32_t* stop_request) {
    g_stop_request = stop_request;
    std::atexit(raise_caught_signal_at_exit);
    for (const int sig : kStopSignals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        // Interrupted system calls resume: the plug-ins notice the stop request where they wait.
        action.sa_flags = SA_RESTART;
        ::sigaction(sig, &action, nullptr);
    }
}

int caught_stop_signal() { return g_caught; }

}  // namespace vyx::program
