// Errors that plug-ins reported and the interpreter has not taken yet, counted over all threads:
// the interpreter tests the count after every statement and plug-in call, and looks at its own
// thread's error only when the count is not zero.
#pragma once

#include <atomic>

namespace vyx::kernel {

extern constinit std::atomic<int> g_errors_waiting;
inline bool errors_waiting() { return g_errors_waiting.load(std::memory_order_relaxed) != 0; }

}  // namespace vyx::kernel
