// Keeps deep recursion (nested calls, deeply nested expressions) from exhausting the thread's
// stack: such a script gets a script error instead of a crash.
#pragma once

namespace vyx::script {

// True while the calling thread has comfortable stack room left.
bool stack_room_left();

}  // namespace vyx::script
