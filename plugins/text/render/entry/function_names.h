// The functions of the plug-in, by name: what the entry part registers at load. The body's table
// (../plugin_entry.cpp) is checked against this list when the body is compiled
// (deferred/name_check.h), so the two cannot drift apart.
#pragma once

namespace vyx::text::render::entry {

inline constexpr const char* kFunctionNames[] = {
    "template_render",
    "template_render_file",
    "template_write_file",
};

}  // namespace vyx::text::render::entry
