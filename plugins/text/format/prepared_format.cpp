#include "format/prepared_format.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <fmt/compile.h>

#include "format/double_byte_braces.h"
#include "format/double_or_datetime.h"
#include "format/format_arguments.h"
#include "format/host_text_args.h"
#include "format/narrow_chars.h"
#include "printer/host_text.h"
#include "vyx/host.h"
#include "vyx/value.h"

namespace vyx::text {

// One replacement field. Its spec is read the way each value type reads it: integers and texts
// always as a standard spec; reals as a date when the format spec begins with T, else as a standard
// spec. A reading fmt refuses is kept as refused, and a value that meets it goes to the general
// path, which reports the error.
struct PreparedField {
    int arg_id = 0;
    bool has_spec = false;  // the field holds a colon and at least one character after it

    FieldSpec spec;        // the standard reading
    bool spec_ok = false;  // fmt takes the standard reading (types are checked per value)

    enum class RealMode { number, date_text, date_chrono, refused };
    RealMode real_mode = RealMode::number;
    fmt::formatter<std::tm> chrono;

    // fmt's formatters of the standard reading, read once when its width and precision are
    // written in the format spec; null when a value must read them at the call (or meet fmt's error).
    std::unique_ptr<NumberFormatter<long long>> integer;
    std::unique_ptr<NumberFormatter<double>> real;
};

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Formats longer than this are not read ahead: the general path takes them.
constexpr size_t kLongestPreparedFormat = 4096;

// A host block of a printed value, freed when the field is written.
struct PrintedText {
    char* text = nullptr;
    ~PrintedText() {
        if (text) VYX_Free(text);
    }
};

// The argument id of a field, read with fmt's rules for automatic and manual indexing (which
// throw on a mix); answers the position after it, or null for an id fmt refuses or a name.
const char* read_arg_id(fmt::format_parse_context& parse, const char* p, const char* end, PreparedField& field) {
    if (*p == '}' || *p == ':') {
        field.arg_id = parse.next_arg_id();
        return p;
    }
    if (!is_digit(*p)) return nullptr;  // a named argument or a bad id: the values have no names
    long long id = 0;
    if (*p == '0') {
        ++p;
    } else {
        for (; p != end && is_digit(*p); ++p) id = std::min<long long>(id * 10 + (*p - '0'), INT_MAX);
    }
    if (p == end || (*p != '}' && *p != ':')) return nullptr;
    field.arg_id = static_cast<int>(id);
    parse.check_arg_id(field.arg_id);
    return p;
}

// The date reading of a spec that begins with T (at spec), for reals.
PreparedField::RealMode read_date_spec(const char* spec, const char* first_brace, const char* end,
                                       fmt::formatter<std::tm>& chrono) {
    if (spec + 1 == first_brace) return PreparedField::RealMode::date_text;
    fmt::format_parse_context parse(fmt::string_view(spec + 1, static_cast<size_t>(end - (spec + 1))));
    try {
        return chrono.parse(parse) == end ? PreparedField::RealMode::refused : PreparedField::RealMode::date_chrono;
    } catch (const fmt::format_error&) {
        return PreparedField::RealMode::refused;
    }
}

// The format spec of a field from its colon (at p) and the field's closing brace; answers the position
// of that brace, or null where fmt refuses the format spec for every type.
const char* read_spec(fmt::format_parse_context& parse, const char* p, const char* end, PreparedField& field) {
    const char* spec = p + 1;
    if (spec == end) return nullptr;
    if (*spec == '}') {
        field.spec_ok = true;  // "{:}" reads as "{}"
        return spec;
    }
    const char* first_brace = static_cast<const char*>(std::memchr(spec, '}', static_cast<size_t>(end - spec)));
    if (!first_brace) return nullptr;
    field.has_spec = true;
    const bool date = *spec == 'T';
    // A date spec holds no argument reference; a brace in it would be read differently by the
    // date and standard readings.
    if (date && std::memchr(spec, '{', static_cast<size_t>(first_brace - spec))) return nullptr;

    const char* spec_end = nullptr;
    parse.advance_to(spec);
    try {
        spec_end = parse_field_spec(parse, field.spec);
        field.spec_ok = true;
    } catch (const fmt::format_error&) {
        if (!date) return nullptr;
    }
    if (date) {
        field.real_mode = read_date_spec(spec, first_brace, end, field.chrono);
        if (field.spec_ok && spec_end != first_brace) return nullptr;
        spec_end = first_brace;
    }
    return spec_end != end && *spec_end == '}' ? spec_end : nullptr;
}

// fmt's formatters of a standard spec whose width and precision are written in it; a type fmt
// refuses for integers or reals leaves that formatter out.
void prepare_formatters(PreparedField& field) {
    const FieldSpec& spec = field.spec;
    if (!field.spec_ok || spec.is_empty() || spec.has_dynamic_size()) return;
    try {
        if (spec.precision < 0) {
            auto integer = std::make_unique<NumberFormatter<long long>>();
            prepare_number(spec, {spec.width, -1}, *integer);
            field.integer = std::move(integer);
        }
    } catch (const fmt::format_error&) {
    }
    try {
        auto real = std::make_unique<NumberFormatter<double>>();
        prepare_number(spec, {spec.width, spec.precision}, *real);
        field.real = std::move(real);
    } catch (const fmt::format_error&) {
    }
}

// A field after its opening brace (at p): answers the position after its closing brace, or null
// where fmt refuses the field.
const char* read_field(fmt::format_parse_context& parse, const char* p, const char* end, PreparedField& field) {
    p = read_arg_id(parse, p, end, field);
    if (!p) return nullptr;
    if (*p == ':') {
        p = read_spec(parse, p, end, field);
        if (!p) return nullptr;
    } else {
        field.spec_ok = true;
    }
    prepare_formatters(field);
    return p + 1;
}

}  // namespace

PreparedFormat::PreparedFormat(std::string_view format, size_t hash) : text_(format), hash_(hash) { usable_ = read(); }

PreparedFormat::~PreparedFormat() = default;

size_t PreparedFormat::bytes() const {
    return sizeof(*this) + text_.capacity() + literals_.capacity() + pieces_.capacity() * sizeof(Piece) +
           fields_.size() * (sizeof(Field) + sizeof(NumberFormatter<long long>) + sizeof(NumberFormatter<double>));
}

// Reads the format as fmt's parse of a format string does, and answers false wherever fmt would
// report an error, or where the reading would need the call's values (a named argument) or the
// general path's handling of double-byte characters.
bool PreparedFormat::read() try {
    if (text_.size() > kLongestPreparedFormat) return false;
    std::string storage;
    if (protect_double_byte_braces(text_, storage).data() != text_.data()) return false;

    fmt::format_parse_context parse(fmt::string_view(text_.data(), text_.size()));
    const char* p = text_.data();
    const char* const end = p + text_.size();
    size_t literal_at = 0;
    auto end_piece = [&](int field) {
        pieces_.push_back(Piece{literal_at, literals_.size() - literal_at, field});
        literal_at = literals_.size();
    };
    while (p != end) {
        auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            size_t n = narrow_char_size(std::string_view(p, static_cast<size_t>(end - p)), 0);
            literals_.append(p, n);
            p += n;
            continue;
        }
        if (c == '}') {
            if (p + 1 == end || p[1] != '}') return false;  // unmatched '}'
            literals_.push_back('}');
            p += 2;
            continue;
        }
        if (c != '{') {
            literals_.push_back(static_cast<char>(c));
            ++p;
            continue;
        }
        if (++p == end) return false;
        if (*p == '{') {
            literals_.push_back('{');
            ++p;
            continue;
        }

        auto field = std::make_unique<Field>();
        p = read_field(parse, p, end, *field);
        if (!p) return false;
        fields_.push_back(std::move(field));
        end_piece(static_cast<int>(fields_.size() - 1));
    }
    end_piece(-1);
    return true;
} catch (const fmt::format_error&) {
    return false;  // fmt's errors of argument ids (automatic and manual indexing mixed)
}

bool PreparedFormat::write_field(VYX_State* L, const Field& field, const TObject* value, const FieldContext& context,
                                 fmt::format_context& ctx) const {
    const FieldSpec& spec = field.spec;
    switch (value->type) {
    case VT_INT:
    case VT_INT64: {
        long long n = value->type == VT_INT ? vyx_payload_int(value) : static_cast<long long>(vyx_payload_int64(value));
        if (!field.spec_ok) return false;
        if (!field.has_spec) {
            fmt::format_int digits(n);
            put_text(*context.output, digits.data(), digits.size());
            return true;
        }
        format_integer(n, spec, ctx, &context, field.integer.get());
        return true;
    }
    case VT_REAL: {
        double x = vyx_payload_real(value);
        switch (field.real_mode) {
        case Field::RealMode::date_text: format_date_text(x, ctx); return true;
        case Field::RealMode::date_chrono: format_date_chrono(x, field.chrono, ctx); return true;
        case Field::RealMode::refused: return false;
        case Field::RealMode::number: break;
        }
        if (!field.spec_ok) return false;
        if (!field.has_spec) {
            fmt::format_to(ctx.out(), FMT_COMPILE("{}"), x);
            return true;
        }
        format_real_number(x, spec, ctx, &context, field.real.get());
        return true;
    }
    case VT_STRING: return write_text(field, c_text(value), context, ctx);
    case VT_STRBLOCK: {
        auto* block = static_cast<const StringBlock*>(vyx_payload_ptr(value));
        return write_text(field, block ? std::string_view(block->text) : std::string_view(), context, ctx);
    }
    default: return write_printed(L, field, value, context, ctx);
    }
}

bool PreparedFormat::write_text(const Field& field, std::string_view text, const FieldContext& context,
                                fmt::format_context& ctx) {
    if (!field.spec_ok) return false;
    if (!field.has_spec) {
        put_text(*context.output, text.data(), text.size());
        return true;
    }
    format_text(text, field.spec, resolve_size(field.spec, &context), ctx, &context);
    return true;
}

// A value without a scalar form is written as its literal text, printed for the field.
bool PreparedFormat::write_printed(VYX_State* L, const Field& field, const TObject* value, const FieldContext& context,
                                   fmt::format_context& ctx) {
    if (!field.spec_ok) return false;
    PrintedText printed{value_to_host_text(L, value, printer_wide_to_narrow)};
    return write_text(field, printed.text, context, ctx);
}

bool PreparedFormat::write(VYX_State* L, const TObject* values, int count, TextBuffer& out) const {
    if (!usable_) return false;
    const size_t start = out.size();
    FieldContext context{values, count, &out};
    try {
        fmt::format_context ctx(fmt::appender(out), {});
        for (const Piece& piece : pieces_) {
            if (piece.literal_size) put_text(out, literals_.data() + piece.literal_at, piece.literal_size);
            if (piece.field < 0) break;
            const Field& field = *fields_[static_cast<size_t>(piece.field)];
            if (field.arg_id >= count || !write_field(L, field, &values[field.arg_id], context, ctx)) {
                out.resize(start);
                return false;
            }
        }
    } catch (...) {
        // fmt's errors, and every other failure, are the general path's to report.
        out.resize(start);
        return false;
    }
    return true;
}

}  // namespace vyx::text
