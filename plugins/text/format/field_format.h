// Standard format specs read as host narrow text: the fill is one GB18030 character of one, two
// or four bytes; the width pads to display columns (a double-byte character takes two); a text's
// precision counts characters, so a character is never cut in half. Errors carry fmt's own
// messages.
#pragma once

#include <string_view>

#include <fmt/format.h>

namespace vyx::text {

class FormatArguments;

struct FieldSpec {
    std::string_view fill = " ";  // one character, pointing into the format string
    char align = 0;               // '<', '>', '^', or 0 for the type's default
    char sign = 0;                // '+', '-', ' ', or 0
    bool alternate = false;       // '#'
    bool zero = false;            // '0'
    int width = -1;               // literal width, or -1
    int width_arg = -1;           // argument id of a dynamic width, or -1
    int precision = -1;           // literal precision, or -1
    int precision_arg = -1;       // argument id of a dynamic precision, or -1
    bool localized = false;       // 'L'
    char type = 0;                // presentation type, 0 for none

    bool is_empty() const {
        return !align && !sign && !alternate && !zero && width < 0 && width_arg < 0 && precision < 0 &&
               precision_arg < 0 && !localized && !type;
    }
};

// Reads a spec from the parse context up to its closing brace and answers the brace's position.
// A spec that reaches the end of the format without one fails at once with fmt's "missing '}' in
// format string", before any value is formatted.
fmt::format_parse_context::iterator parse_field_spec(fmt::format_parse_context& ctx, FieldSpec& spec);

// Width and precision in force: the literal ones, or the values of the arguments they name.
struct ResolvedSize {
    int width = -1;
    int precision = -1;
};
ResolvedSize resolve_size(const FieldSpec& spec, const FormatArguments* args);

// Writes a number (int, long long or an already rounded double) with the specifier. args (may be
// null) is where the field makes its room (FormatArguments::make_room).
fmt::format_context::iterator format_number(long long value, const FieldSpec& spec, const ResolvedSize& size,
                                            fmt::format_context& ctx, const FormatArguments* args);
fmt::format_context::iterator format_number(double value, const FieldSpec& spec, const ResolvedSize& size,
                                            fmt::format_context& ctx, const FormatArguments* args);

// Writes host text with the specifier: types none, 's' and '?' (the text as a quoted host literal).
fmt::format_context::iterator format_text(std::string_view text, const FieldSpec& spec, const ResolvedSize& size,
                                          fmt::format_context& ctx, const FormatArguments* args);

}  // namespace vyx::text
