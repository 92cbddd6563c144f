// Compiles mustache template text: variables {{x}} (with an optional format spec {{x:spec}}),
// unescaped {{{x}}} and {{&x}}, sections {{#x}}...{{/x}}, inverted sections {{^x}}, partials
// {{>x}}, comments {{!...}} and delimiter changes {{=<% %>=}}. Tags alone on their line take
// the whole line with them. Errors throw TemplateSyntaxError, whose text is the error, the line
// and column (in characters) of the tag at fault and the tag as written, ending with a line break:
// "mismatched end section tag at line 1, column 1: {{#rows}}\n" for a section never closed.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "render/template_contents.h"

namespace vyx::text {

class TemplateSyntaxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sections nested deeper than this are an error while compiling: the parser descends once per
// level, so a text of many opening tags must not exhaust the stack.
inline constexpr int kMaxSectionNesting = 256;

// The text is read up to its first NUL byte.
CompiledTemplate compile_template(std::string_view text);

}  // namespace vyx::text
