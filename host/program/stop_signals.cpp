#include "stop_signals.h"

#include <signal.h>

#include <atomic>
#include <cstdlib>

namespace vyx::program {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Read and written by the handler on whichever thread the signal reaches, and by the main thread.
std::atomic<volatile std::int32_t*> g_stop_request{nullptr};
std::atomic<int> g_caught{0};
static_assert(std::atomic<int>::is_always_lock_free &&
                  std::atomic<volatile std::int32_t*>::is_always_lock_free,
              "a signal handler may only use lock-free atomics");

void end_by_signal(int sig) {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    ::sigaction(sig, &plain, nullptr);
    ::raise(sig);
}

// Only async-signal-safe work: two stores, or the default action for a repeated signal.
extern "C" void on_stop_signal(int sig) {
    int none = 0;
    if (!g_caught.compare_exchange_strong(none, sig)) {
        end_by_signal(sig);
        return;
    }
    __atomic_store_n(g_stop_request.load(), 1, __ATOMIC_RELAXED);
}

// Registered before any plug-in is loaded, so it runs after their exit steps and destructors.
extern "C" void raise_caught_signal_at_exit() {
    if (const int sig = g_caught.load()) end_by_signal(sig);
}

}  // namespace

void stop_script_on_signals(volatile std::int32_t* stop_request) {
    g_stop_request.store(stop_request);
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

int caught_stop_signal() { return g_caught.load(); }

}  // namespace vyx::program
