#include "format/double_or_datetime.h"

#include <cmath>
#include <locale>

#include "printer/date_text.h"
#include "vyx/host.h"

namespace vyx::text {
namespace {

using Iterator = fmt::format_parse_context::iterator;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_align(char c) { return c == '<' || c == '>' || c == '^'; }

int parse_number(Iterator& it, Iterator end) {
    long long n = 0;
    while (it != end && is_digit(*it)) {
        n = n * 10 + (*it - '0');
        if (n > 0x7fffffff) throw fmt::format_error("number is too big");
        ++it;
    }
    return static_cast<int>(n);
}

// "{}" or "{n}" inside a format spec: the referenced argument's id.
int parse_argument_reference(Iterator& it, Iterator end, fmt::format_parse_context& ctx) {
    ++it;  // '{'
    int id;
    if (it != end && *it == '}') {
        id = ctx.next_arg_id();
    } else if (it != end && is_digit(*it)) {
        id = parse_number(it, end);
        ctx.check_arg_id(id);
    } else {
        throw fmt::format_error("invalid format string");
    }
    if (it == end || *it != '}') throw fmt::format_error("invalid format string");
    ++it;
    return id;
}

Iterator parse_number_spec(fmt::format_parse_context& ctx, NumberSpec& spec) {
    Iterator it = ctx.begin(), end = ctx.end();
    Iterator start = it;
    if (it != end && it + 1 != end && is_align(*(it + 1)) && *it != '{' && *it != '}') it += 2;
    else if (it != end && is_align(*it)) ++it;
    if (it != end && (*it == '+' || *it == '-' || *it == ' ')) ++it;
    if (it != end && *it == '#') ++it;
    if (it != end && *it == '0') ++it;
    spec.head.assign(start, it);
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
    if (it != end && *it != '}') throw fmt::format_error("invalid format specifier");
    return it;
}

struct IntegerArgument {
    template <class T>
    long long operator()(T value) {
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>) {
            if constexpr (std::is_signed_v<T>) {
                if (value < 0) throw fmt::format_error("negative width or precision");
            }
            return static_cast<long long>(value);
        } else {
            throw fmt::format_error("width or precision is not an integer");
        }
    }
};

int dynamic_value(fmt::format_context& ctx, int id) {
    auto arg = ctx.arg(id);
    if (!arg) throw fmt::format_error("argument not found");
    long long v = fmt::visit_format_arg(IntegerArgument{}, arg);
    if (v > 0x7fffffff) throw fmt::format_error("number is too big");
    return static_cast<int>(v);
}

}  // namespace

std::tm serial_to_tm(double x) {
    if (!std::isfinite(x)) throw fmt::format_error("no calendar date for a serial that is not finite");
    DateFields f = split_date_serial(x);
    if (f.month == 0) throw fmt::format_error("no calendar date for a serial before year 1");
    std::tm tm{};
    tm.tm_sec = static_cast<int>(f.second);
    tm.tm_min = static_cast<int>(f.minute);
    tm.tm_hour = static_cast<int>(f.hour);
    tm.tm_mday = static_cast<int>(f.day);
    tm.tm_mon = static_cast<int>(f.month) - 1;
    tm.tm_year = static_cast<int>(f.year) - 1900;
#ifdef __USE_MISC
    // A serial names no time zone: %Z prints nothing, %z +0000.
    tm.tm_gmtoff = 0;
    tm.tm_zone = "";
#endif
    return tm;
}

}  // namespace vyx::text

using vyx::text::DoubleOrDatetime;

fmt::format_parse_context::iterator fmt::formatter<DoubleOrDatetime>::parse(format_parse_context& ctx) {
    auto it = ctx.begin(), end = ctx.end();
    if (it != end && *it == 'T') {
        ctx.advance_to(it + 1);
        if (it + 1 != end && *(it + 1) == '}') {
            mode = Mode::date_text;
            return it + 1;
        }
        mode = Mode::date_chrono;
        return chrono.parse(ctx);
    }
    mode = Mode::number;
    return vyx::text::parse_number_spec(ctx, number);
}

fmt::format_context::iterator fmt::formatter<DoubleOrDatetime>::format(const DoubleOrDatetime& d,
                                                                      format_context& ctx) {
    double x = d.value;
    switch (mode) {
    case Mode::date_text: {
        std::string text = vyx::text::date_to_text(x);
        return std::copy(text.begin(), text.end(), ctx.out());
    }
    case Mode::date_chrono: {
        std::tm tm = vyx::text::serial_to_tm(x);
        return chrono.format(tm, ctx);
    }
    case Mode::number: break;
    }
    const vyx::text::NumberSpec& s = number;
    int width = s.width_arg >= 0 ? vyx::text::dynamic_value(ctx, s.width_arg) : s.width;
    int precision = s.precision_arg >= 0 ? vyx::text::dynamic_value(ctx, s.precision_arg) : s.precision;
    if (precision > 0) x = VYX_RoundTo(x, -precision);
    fmt::memory_buffer spec;
    fmt::format_to(std::back_inserter(spec), "{{:{}", s.head);
    if (width >= 0) fmt::format_to(std::back_inserter(spec), "{}", width);
    if (precision >= 0) fmt::format_to(std::back_inserter(spec), ".{}", precision);
    if (s.localized) spec.push_back('L');
    if (s.type) spec.push_back(s.type);
    spec.push_back('}');
    fmt::memory_buffer text;
    if (ctx.locale())
        fmt::vformat_to(std::back_inserter(text), ctx.locale().get<std::locale>(), fmt::string_view(spec.data(), spec.size()),
                        fmt::make_format_args(x));
    else
        fmt::vformat_to(std::back_inserter(text), fmt::string_view(spec.data(), spec.size()), fmt::make_format_args(x));
    return std::copy(text.begin(), text.end(), ctx.out());
}
