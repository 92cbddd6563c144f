// The shared core of the formatting and printing functions.
#pragma once

#include <string>
#include <string_view>

#include "format/text_buffer.h"
#include "vyx/abi.h"

namespace vyx::text {

// Appends the format with values[0..count) formatted into it (count 0: the format unchanged).
// A bad format, format spec, argument or locale name appends
// "*** fmt <format> error: <message> ***" instead. locale: a locale name, or null for none.
void format_values(VYX_State* L, std::string_view format, const TObject* values, int count, TextBuffer& out,
                   const char* locale);

// Formats every element of the table alone (string-keyed entries in order, then the other
// entries in node order) and appends the pieces joined with the separator.
void format_join(VYX_State* L, std::string_view format, std::string_view separator, const TObject* table,
                 TextBuffer& out, const char* locale);

}  // namespace vyx::text
