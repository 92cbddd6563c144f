// The text of a value in the host language's literal notation: numbers, quoted and escaped
// strings, tables as array(...), matrices as CreateMatrix(...), graphs, and fixed markers for
// values without a literal form.
#pragma once

#include <string>

#include "vyx/abi.h"

namespace vyx::kernel {

// Appends the text of v. top_level: a table prints the word "array" before its parenthesis.
// precision >= 0 rounds reals with a fractional part to that many decimals first.
void print_value(VYX_State* L, const TObject* v, bool top_level, int precision, std::string& out);

std::string real_text(double x, int precision);
std::string escape_text(const char* bytes, size_t length);

}  // namespace vyx::kernel
