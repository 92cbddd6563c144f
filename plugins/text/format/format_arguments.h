// Host values as fmt dynamic arguments: int32 -> int, real -> DoubleOrDatetime, narrow string or
// string block -> its text (read in place, up to its NUL), int64 -> long long, anything else ->
// its literal text from the value printer, held in host memory until the arguments end.
//
// When the format carries format specs, integers and texts travel as HostInteger and HostText
// instead, whose specs are read as host narrow text (field_format.h); fmt itself reads a spec's
// fill and counts a text's precision as UTF-8. A format without specs formats them the same
// either way, so it keeps fmt's own types, which need no argument node.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "format/double_or_datetime.h"
#include "format/field_format.h"
#include "format/text_buffer.h"
#include "value/inline_vector.h"
#include "vyx/abi.h"
#include "vyx/value.h"

namespace vyx::text {

struct HostInteger {
    long long value;
    const FieldContext* context;
};

struct HostText {
    std::string_view text;
    const FieldContext* context;
};

class FormatArguments {
public:
    // Makes the arguments of values[0..count) for the format.
    FormatArguments(VYX_State* L, std::string_view format, const TObject* values, int count);
    ~FormatArguments();
    FormatArguments(const FormatArguments&) = delete;
    FormatArguments& operator=(const FormatArguments&) = delete;

    // The arguments for fmt::vformat_to; valid while this object lives.
    fmt::format_args store() const { return {args_.begin(), static_cast<int>(args_.size())}; }

    // The buffer the arguments are formatted into (FieldContext::make_room).
    void set_output(TextBuffer* out) { context_.output = out; }

private:
    // The value an argument refers to when it is not one of fmt's own types.
    union Object {
        Object() {}
        DoubleOrDatetime real;
        HostInteger integer;
        HostText text;
    };
    enum class Kind : char { int32, int64, text, real, host_integer, host_text };
    struct Slot {
        Kind kind;
        int32_t int32;
        long long int64;
        std::string_view text;
        Object object;
    };

    void add(const TObject* v);
    void add_integer(long long n, bool int64);
    void add_text(std::string_view text);
    static fmt::basic_format_arg<fmt::format_context> format_arg(Slot& slot);

    VYX_State* state_;
    FieldContext context_;
    bool with_specs_;
    // The values first, then fmt's arguments, which point into them: slots_ no longer moves.
    InlineVector<Slot, 8> slots_;
    InlineVector<fmt::basic_format_arg<fmt::format_context>, 8> args_;
    InlineVector<char*, 8> printed_;  // host blocks of printed values
    TextBuffer* output_ = nullptr;
};

// True when the format holds a format spec (or a dynamic width or precision) anywhere.
inline bool format_has_specs(std::string_view format) { return format.find(':') != std::string_view::npos; }

// UTF-16 -> host multibyte text for the value printer.
std::string printer_wide_to_narrow(const char16_t* text, size_t units);

}  // namespace vyx::text

template <>
struct fmt::formatter<vyx::text::HostInteger> {
    format_parse_context::iterator parse(format_parse_context& ctx) { return vyx::text::parse_field_spec(ctx, spec); }
    format_context::iterator format(const vyx::text::HostInteger& v, format_context& ctx) {
        return vyx::text::format_integer(v.value, spec, ctx, v.context);
    }

private:
    vyx::text::FieldSpec spec;
};

template <>
struct fmt::formatter<vyx::text::HostText> {
    format_parse_context::iterator parse(format_parse_context& ctx) { return vyx::text::parse_field_spec(ctx, spec); }
    format_context::iterator format(const vyx::text::HostText& v, format_context& ctx) {
        return vyx::text::format_text(v.text, spec, vyx::text::resolve_size(spec, v.context), ctx, v.context);
    }

private:
    vyx::text::FieldSpec spec;
};
