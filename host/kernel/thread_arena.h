// Per-thread storage for texts the readers make by conversion (VYX_AsString of a wide string,
// VYX_AsWString of a narrow one). Released by vyx_release_thread_arena.
#pragma once

#include <atomic>
#include <string>

namespace vyx::kernel {

// Texts kept in the arenas of all threads together: releasing an arena that holds nothing is the
// common case, and this spares it the look at the thread's own arena.
extern constinit std::atomic<long> g_arena_texts;
inline bool arena_holds_texts() { return g_arena_texts.load(std::memory_order_relaxed) != 0; }

const char* arena_keep(std::string text);
const char16_t* arena_keep(std::u16string text);

}  // namespace vyx::kernel
