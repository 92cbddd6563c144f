// Standard format specs read as host narrow text: the fill is one GB18030 character of one, two
// or four bytes; the width pads to display columns (a double-byte character takes two); a text's
// precision counts characters, so a character is never cut in half. Errors carry fmt's own
// messages.
#pragma once

#include <cstddef>
#include <string_view>

#include <fmt/format.h>

#include "format/text_buffer.h"
#include "vyx/abi.h"
#include "vyx/value.h"

namespace vyx::text {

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
    bool has_dynamic_size() const { return width_arg >= 0 || precision_arg >= 0; }
};

// What a field reads besides its own value: the call's values, where a dynamic width or
// precision is found, and the buffer being written, where a field with a width or precision
// makes its room first, so that text beyond the largest host string fails before anything is
// written and a large field grows the buffer once. Without a buffer only the length is checked.
struct FieldContext {
    const TObject* values = nullptr;
    int count = 0;
    TextBuffer* output = nullptr;

    void make_room(size_t bytes) const;

    // Visits value `id` as fmt's visit_format_arg would: an int, a long long, or something that
    // is no integer (a double for every other value). Throws "argument not found".
    template <class Visitor>
    auto visit_integer(int id, Visitor&& visitor) const {
        if (id < 0 || id >= count) throw fmt::format_error("argument not found");
        const TObject* v = &values[id];
        if (v->type == VT_INT) return visitor(vyx_payload_int(v));
        if (v->type == VT_INT64) return visitor(static_cast<long long>(vyx_payload_int64(v)));
        return visitor(0.0);
    }
};

// Reads a spec from the parse context up to its closing brace and answers the brace's position.
// A spec that reaches the end of the format without one fails at once with fmt's "missing '}' in
// format string", before any value is formatted.
fmt::format_parse_context::iterator parse_field_spec(fmt::format_parse_context& ctx, FieldSpec& spec);

// Width and precision in force: the literal ones, or the values of the arguments they name
// (context may be null when the format spec names none).
struct ResolvedSize {
    int width = -1;
    int precision = -1;
};
ResolvedSize resolve_size(const FieldSpec& spec, const FieldContext* context);

// fmt's own formatter of a number type for a spec whose width and precision are known, read
// once: fill, alignment and width stay out of it when the fill is a double-byte character,
// which is padded here instead (fmt reads fills as UTF-8).
template <class T>
struct NumberFormatter {
    fmt::formatter<T> formatter;
    bool own_padding = false;
};

// Reads the formatter of a spec with that size; throws fmt's format_error where fmt refuses
// the format spec for the type.
void prepare_number(const FieldSpec& spec, const ResolvedSize& size, NumberFormatter<long long>& number);
void prepare_number(const FieldSpec& spec, const ResolvedSize& size, NumberFormatter<double>& number);

// Writes a number (int, long long or an already rounded double) with the format spec. prepared, when
// given, is the format spec's formatter for this size (prepare_number); otherwise it is read here.
fmt::format_context::iterator format_number(long long value, const FieldSpec& spec, const ResolvedSize& size,
                                            fmt::format_context& ctx, const FieldContext* context,
                                            const NumberFormatter<long long>* prepared = nullptr);
fmt::format_context::iterator format_number(double value, const FieldSpec& spec, const ResolvedSize& size,
                                            fmt::format_context& ctx, const FieldContext* context,
                                            const NumberFormatter<double>* prepared = nullptr);

// A host integer with the format spec: its width (a precision is refused, as fmt refuses it).
fmt::format_context::iterator format_integer(long long value, const FieldSpec& spec, fmt::format_context& ctx,
                                             const FieldContext* context,
                                             const NumberFormatter<long long>* prepared = nullptr);

// Writes host text with the specifier: types none, 's' and '?' (the text as a quoted host literal).
fmt::format_context::iterator format_text(std::string_view text, const FieldSpec& spec, const ResolvedSize& size,
                                          fmt::format_context& ctx, const FieldContext* context);

}  // namespace vyx::text
