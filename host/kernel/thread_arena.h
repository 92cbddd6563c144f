// Per-thread storage for texts the readers make by conversion (VYX_AsString of a wide string,
// VYX_AsWString of a narrow one). Released by vyx_release_thread_arena.
#pragma once

#include <string>

namespace vyx::kernel {

const char* arena_keep(std::string text);
const char16_t* arena_keep(std::u16string text);

}  // namespace vyx::kernel
