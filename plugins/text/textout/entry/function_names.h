// The functions of the plug-in, by name: what the entry part registers at load. The body's table
// (../plugin_entry.cpp) is checked against this list when the body is compiled
// (deferred/name_check.h), so the two cannot drift apart.
#pragma once

namespace vyx::text::textout::entry {

inline constexpr const char* kFunctionNames[] = {
    "fmt",   "fmt_locale", "fmt_join", "fmt_join_locale", "fmt_str", "print",
    "println", "hex",      "unhex",    "vprint",          "vprintln", "strptime",
};

}  // namespace vyx::text::textout::entry
