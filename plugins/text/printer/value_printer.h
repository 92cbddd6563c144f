// The text of any host value in the host language's literal notation: numbers, quoted and
// escaped strings, tables as array(...), matrices as CreateMatrix(...), graph values, and fixed
// markers for values without a literal form. Shared by the host kernel (its ObjToStr) and by the
// text plug-ins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "printer/text_sink.h"
#include "vyx/abi.h"

namespace vyx::text {

// UTF-16 -> host multibyte text; an empty result for text that cannot be converted.
using WideToNarrowFn = std::string (*)(const char16_t* text, size_t units);

// Nesting deeper than this prints "<...>" instead of descending: a table may contain itself.
inline constexpr int kMaxPrintDepth = 512;

// Appends the text of v. top_level: a table prints the word "array" before its parenthesis.
// precision >= 0 rounds reals with a fractional part to that many decimals first.
void value_to_text(VYX_State* L, const TObject* v, bool top_level, TextSink& out, int precision,
                   WideToNarrowFn wide_to_narrow);

std::string real_text(double x, int precision);
// Escaped bytes (length 0: up to the NUL; null: empty). Double-byte characters of the host code
// page keep their second byte unescaped.
std::string escape_text(const char* bytes, size_t length);
std::string quote_text(const char* bytes, size_t length);
std::string quote_wide_text(const char16_t* text, size_t units, WideToNarrowFn wide_to_narrow);

}  // namespace vyx::text
