#include "format/field_format.h"

#include <fmt/compile.h>

#include <algorithm>
#include <climits>
#include <locale>
#include <stdexcept>
#include <string>

#include "format/narrow_chars.h"
#include "format/text_buffer.h"
#include "printer/value_printer.h"

namespace vyx::text {
namespace {

using Iterator = fmt::format_parse_context::iterator;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_align(char c) { return c == '<' || c == '>' || c == '^'; }
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

[[noreturn]] void missing_brace() { throw fmt::format_error("missing '}' in format string"); }
[[noreturn]] void too_long() { throw std::length_error("formatted text longer than the largest host string"); }

void make_room(const FieldContext* context, size_t bytes) {
    if (context) context->make_room(bytes);
    else if (bytes > kMaxHostText) too_long();
}

int parse_number(Iterator& it, Iterator end) {
    long long n = 0;
    while (it != end && is_digit(*it)) {
        n = n * 10 + (*it - '0');
        if (n > INT_MAX) throw fmt::format_error("number is too big");
        ++it;
    }
    return static_cast<int>(n);
}

// "{}" or "{n}" inside a spec: the id of the argument it names.
int parse_argument_reference(Iterator& it, Iterator end, fmt::format_parse_context& ctx) {
    ++it;  // '{'
    if (it == end) missing_brace();
    int id;
    if (*it == '}') {
        id = ctx.next_arg_id();
    } else if (is_digit(*it)) {
        id = parse_number(it, end);
        ctx.check_arg_id(id);
    } else if (is_name_start(*it)) {
        throw fmt::format_error("argument not found");  // the values have no names
    } else {
        throw fmt::format_error("invalid format string");
    }
    if (it == end) missing_brace();
    if (*it != '}') throw fmt::format_error("invalid format string");
    ++it;
    return id;
}

// Fill and alignment: an optional fill character (one narrow character) before '<', '>' or '^'.
void parse_fill_and_align(Iterator& it, Iterator end, FieldSpec& spec) {
    std::string_view rest(it, static_cast<size_t>(end - it));
    size_t fill_size = narrow_char_size(rest, 0);
    // A brace as the second byte of a double-byte fill was doubled to keep it out of fmt's way.
    size_t doubled = fill_size == 2 && fill_size < rest.size() && (rest[1] == '{' || rest[1] == '}') &&
                             rest[2] == rest[1]
                         ? 1
                         : 0;
    size_t after = fill_size + doubled;
    if (after < rest.size() && is_align(rest[after])) {
        if (rest[0] == '{') throw fmt::format_error("invalid fill character '{'");
        spec.fill = rest.substr(0, fill_size);
        spec.align = rest[after];
        it += static_cast<long>(after + 1);
    } else if (is_align(rest[0])) {
        spec.align = rest[0];
        ++it;
    }
}

struct WidthValue {
    bool width;
    template <class T>
    long long operator()(T value) const {
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>) {
            if constexpr (std::is_signed_v<T>) {
                if (value < 0) throw fmt::format_error(width ? "negative width" : "negative precision");
            }
            if (static_cast<unsigned long long>(value) > static_cast<unsigned long long>(INT_MAX))
                throw fmt::format_error("number is too big");
            return static_cast<long long>(value);
        } else {
            throw fmt::format_error(width ? "width is not integer" : "precision is not integer");
        }
    }
};

std::string_view ascii_fill(const FieldSpec& spec) { return spec.fill.size() == 1 && is_ascii(spec.fill) ? spec.fill : ""; }

// The format specifier as fmt reads it, without the fill, alignment and width when those are left to the
// caller's padding.
void build_fmt_spec(const FieldSpec& spec, const ResolvedSize& size, bool with_padding, fmt::memory_buffer& out) {
    auto put = [&](std::string_view s) { out.append(s.data(), s.data() + s.size()); };
    put("{:");
    if (with_padding && spec.align) {
        // A zero flag makes fmt pad with '0' whatever the fill; a double-byte fill then drops out.
        put(ascii_fill(spec));
        out.push_back(spec.align);
    }
    if (spec.sign) out.push_back(spec.sign);
    if (spec.alternate) out.push_back('#');
    if (spec.zero) out.push_back('0');
    if (with_padding && size.width >= 0) fmt::format_to(fmt::appender(out), "{}", size.width);
    if (size.precision >= 0) fmt::format_to(fmt::appender(out), ".{}", size.precision);
    if (spec.localized) out.push_back('L');
    if (spec.type) out.push_back(spec.type);
    out.push_back('}');
}

template <class Out>
Out write_fill(Out out, std::string_view fill, size_t count) {
    for (size_t i = 0; i < count; ++i) out = std::copy(fill.begin(), fill.end(), out);
    return out;
}

// The text padded with the specifier's fill to the width in display columns.
fmt::format_context::iterator write_padded(std::string_view text, const FieldSpec& spec, int width, char default_align,
                                           fmt::format_context& ctx, const FieldContext* context) {
    size_t columns = narrow_columns(text);
    size_t padding = width > 0 && static_cast<size_t>(width) > columns ? static_cast<size_t>(width) - columns : 0;
    if (padding > (kMaxHostText - text.size()) / spec.fill.size()) too_long();
    make_room(context, text.size() + padding * spec.fill.size());
    char align = spec.align ? spec.align : default_align;
    size_t before = align == '>' ? padding : align == '^' ? padding / 2 : 0;
    auto out = write_fill(ctx.out(), spec.fill, before);
    out = std::copy(text.begin(), text.end(), out);
    return write_fill(out, spec.fill, padding - before);
}

// Whether the presentation writes every digit the precision asks for: the fixed, exponent and
// hexadecimal ones do, trailing zeros included; the general one (g, G or none) stops at the
// number's own digits unless the alternate form keeps its trailing zeros.
bool precision_adds_digits(const FieldSpec& spec) {
    switch (spec.type) {
    case 0:
    case 'g':
    case 'G': return spec.alternate;
    default: return true;
    }
}

// The most characters a double takes in the general presentation at any precision: its exact
// decimal digits (767 at most), sign, point and exponent.
constexpr size_t kLongestGeneralNumber = 800;

// Bytes a number field may take: its padding, the digits its precision asks for, and room for
// the longest plain number.
size_t number_room(const FieldSpec& spec, const ResolvedSize& size) {
    size_t room = 400;
    if (size.width > 0) room += static_cast<size_t>(size.width) * spec.fill.size();
    if (size.precision > 0) {
        auto digits = static_cast<size_t>(size.precision);
        room += precision_adds_digits(spec) ? digits : std::min(digits, kLongestGeneralNumber);
    }
    return room;
}

// fmt reads a fill as UTF-8: a double-byte fill is padded here instead, unless the zero flag
// replaces it with '0'.
bool pads_itself(const FieldSpec& spec, const ResolvedSize& size) {
    return size.width > 0 && !ascii_fill(spec).size() && spec.align && !spec.zero;
}

template <class T>
void prepare_number_with(const FieldSpec& spec, const ResolvedSize& size, NumberFormatter<T>& number) {
    number.own_padding = pads_itself(spec, size);
    fmt::memory_buffer fmt_spec;
    build_fmt_spec(spec, size, !number.own_padding, fmt_spec);
    // The parse context starts after "{:", as fmt's own parse of the replacement field does.
    fmt::format_parse_context parse(fmt::string_view(fmt_spec.data() + 2, fmt_spec.size() - 2));
    auto end = number.formatter.parse(parse);
    if (end == parse.end() || *end != '}') missing_brace();
}

template <class T>
fmt::format_context::iterator format_number_with(T value, const FieldSpec& spec, const ResolvedSize& size,
                                                 fmt::format_context& ctx, const FieldContext* context,
                                                 const NumberFormatter<T>* prepared) {
    if (spec.is_empty()) return fmt::format_to(ctx.out(), FMT_COMPILE("{}"), value);
    if (size.width > 0 || size.precision > 0) make_room(context, number_room(spec, size));
    NumberFormatter<T> read_here;
    if (!prepared) {
        prepare_number_with(spec, size, read_here);
        prepared = &read_here;
    }
    if (!prepared->own_padding) return prepared->formatter.format(value, ctx);
    fmt::memory_buffer text;
    fmt::format_context text_ctx(fmt::appender(text), ctx.args(), ctx.locale());
    prepared->formatter.format(value, text_ctx);
    return write_padded({text.data(), text.size()}, spec, size.width, '>', ctx, context);
}

}  // namespace

Iterator parse_field_spec(fmt::format_parse_context& ctx, FieldSpec& spec) {
    Iterator it = ctx.begin(), end = ctx.end();
    // A field without a colon gets an empty context of fmt's own, not a place in the format.
    if (it == end && it == nullptr) return it;
    if (it == end) missing_brace();
    if (*it == '}') return it;
    parse_fill_and_align(it, end, spec);
    if (it == end) missing_brace();
    if (*it == '+' || *it == '-' || *it == ' ') spec.sign = *it++;
    if (it != end && *it == '#') {
        spec.alternate = true;
        ++it;
    }
    if (it != end && *it == '0') {
        spec.zero = true;
        ++it;
    }
    if (it != end && is_digit(*it)) spec.width = parse_number(it, end);
    else if (it != end && *it == '{') spec.width_arg = parse_argument_reference(it, end, ctx);
    if (it != end && *it == '.') {
        ++it;
        if (it != end && is_digit(*it)) spec.precision = parse_number(it, end);
        else if (it != end && *it == '{') spec.precision_arg = parse_argument_reference(it, end, ctx);
        else throw fmt::format_error("missing precision specifier");
    }
    if (it != end && *it == 'L') {
        spec.localized = true;
        ++it;
    }
    if (it != end && *it != '}') spec.type = *it++;
    if (it == end || *it != '}') missing_brace();
    return it;
}

void FieldContext::make_room(size_t bytes) const {
    // Rooms up to this size are not reserved: the buffer grows as it is written anyway, and an
    // ordinary line stays in the buffer's own storage.
    constexpr size_t kReservedFrom = 4096;
    size_t used = output ? output->size() : 0;
    if (bytes > kMaxHostText - used) too_long();
    if (output && bytes >= kReservedFrom) output->reserve(used + bytes);
}

ResolvedSize resolve_size(const FieldSpec& spec, const FieldContext* context) {
    ResolvedSize size{spec.width, spec.precision};
    auto dynamic = [&](int id, bool width) {
        if (!context) throw fmt::format_error("argument not found");
        return static_cast<int>(context->visit_integer(id, WidthValue{width}));
    };
    if (spec.width_arg >= 0) size.width = dynamic(spec.width_arg, true);
    if (spec.precision_arg >= 0) size.precision = dynamic(spec.precision_arg, false);
    return size;
}

void prepare_number(const FieldSpec& spec, const ResolvedSize& size, NumberFormatter<long long>& number) {
    prepare_number_with(spec, size, number);
}

void prepare_number(const FieldSpec& spec, const ResolvedSize& size, NumberFormatter<double>& number) {
    prepare_number_with(spec, size, number);
}

fmt::format_context::iterator format_number(long long value, const FieldSpec& spec, const ResolvedSize& size,
                                            fmt::format_context& ctx, const FieldContext* context,
                                            const NumberFormatter<long long>* prepared) {
    return format_number_with(value, spec, size, ctx, context, prepared);
}

fmt::format_context::iterator format_number(double value, const FieldSpec& spec, const ResolvedSize& size,
                                            fmt::format_context& ctx, const FieldContext* context,
                                            const NumberFormatter<double>* prepared) {
    return format_number_with(value, spec, size, ctx, context, prepared);
}

fmt::format_context::iterator format_integer(long long value, const FieldSpec& spec, fmt::format_context& ctx,
                                             const FieldContext* context,
                                             const NumberFormatter<long long>* prepared) {
    ResolvedSize size = resolve_size(spec, context);
    if (size.precision >= 0) throw fmt::format_error("precision not allowed for this argument type");
    return format_number(value, spec, size, ctx, context, prepared);
}

fmt::format_context::iterator format_text(std::string_view text, const FieldSpec& spec, const ResolvedSize& size,
                                          fmt::format_context& ctx, const FieldContext* context) {
    if (spec.sign || spec.alternate || spec.zero) throw fmt::format_error("format specifier requires numeric argument");
    if (spec.type && spec.type != 's' && spec.type != '?') throw fmt::format_error("invalid type specifier");
    if (size.precision >= 0) text = narrow_prefix(text, static_cast<size_t>(size.precision));
    if (spec.type == '?') {
        std::string quoted = text.empty() ? std::string("\"\"") : quote_text(text.data(), text.size());
        return write_padded(quoted, spec, size.width, '<', ctx, context);
    }
    return write_padded(text, spec, size.width, '<', ctx, context);
}

}  // namespace vyx::text
