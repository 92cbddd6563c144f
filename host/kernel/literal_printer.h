// The text of a value in the host language's literal notation (VYX_ObjToStr). The printer itself
// is shared with the text plug-ins (plugins/text/printer); this is the kernel's adapter.
#pragma once

#include <string>

#include "vyx/abi.h"

namespace vyx::kernel {

// Appends the text of v. top_level: a table prints the word "array" before its parenthesis.
// precision >= 0 rounds reals with a fractional part to that many decimals first.
void print_value(VYX_State* L, const TObject* v, bool top_level, int precision, std::string& out);

}  // namespace vyx::kernel
