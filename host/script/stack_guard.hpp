// Keeps deep recursion (nested calls, deeply nested expressions) from exhausting the thread's
// stack: such a script gets a script error instead of a crash.
#pragma once

#include <cstdint>

namespace vyx::script {

// Lowest stack address the calling thread may use while running scripts: the end of its stack
// plus a margin kept for plug-in code; 0 when unknown. Computed once per thread.
uintptr_t thread_stack_limit();

}  // namespace vyx::script
