/*
 * Formats a real either as a number or as a date, as its field's spec demands. The formatter's
 * parse picks the mode and fills the number spec or the chrono formatter; format then reads that
 * mode and hands the value to one of the three writers, so parse has to run first.
 */
#include "format/double_or_datetime.h"

#include <cmath>

#include "printer/date_text.h"
#include "vyx/host.h"

namespace vyx::text {

std::tm serial_to_tm(double x) {
    if (!std::isfinite(x)) throw fmt::format_error("no calendar date for a serial that is not finite");
    DateFields f = split_date_serial(x);
    // A month of 0 is how the split reports that there is no date; it must be caught before the
    // subtraction below turns it into -1.
    if (f.month == 0) throw fmt::format_error("no calendar date for a serial before year 1");
    std::tm tm{};
    tm.tm_sec = static_cast<int>(f.second);
    tm.tm_min = static_cast<int>(f.minute);
    tm.tm_hour = static_cast<int>(f.hour);
    tm.tm_mday = static_cast<int>(f.day);
    // std::tm counts months from 0 and years from 1900: March 2024 becomes 2 and 124.
    tm.tm_mon = static_cast<int>(f.month) - 1;
    tm.tm_year = static_cast<int>(f.year) - 1900;
#ifdef __USE_MISC
    // A serial names no time zone: %Z prints nothing, %z +0000.
    tm.tm_gmtoff = 0;
    tm.tm_zone = "";
#endif
    return tm;
}

fmt::format_context::iterator format_real_number(double x, const FieldSpec& spec, fmt::format_context& ctx,
                                                 const FieldContext* context, const NumberFormatter<double>* prepared) {
    // Width and precision may come from other arguments, so they are resolved before rounding.
    // Precision 2 calls VYX_RoundTo with -2; an absent or zero precision leaves x to fmt's own
    // rounding.
    ResolvedSize size = resolve_size(spec, context);
    if (size.precision > 0) x = VYX_RoundTo(x, -size.precision);
    return format_number(x, spec, size, ctx, context, prepared);
}

fmt::format_context::iterator format_date_text(double x, fmt::format_context& ctx) {
    std::string text = date_to_text(x);
    return std::copy(text.begin(), text.end(), ctx.out());
}

fmt::format_context::iterator format_date_chrono(double x, const fmt::formatter<std::tm>& chrono,
                                                 fmt::format_context& ctx) {
    std::tm tm = serial_to_tm(x);
    return chrono.format(tm, ctx);
}

}  // namespace vyx::text

using vyx::text::DoubleOrDatetime;

fmt::format_parse_context::iterator fmt::formatter<DoubleOrDatetime>::parse(format_parse_context& ctx) {
    auto it = ctx.begin(), end = ctx.end();
    if (it != end && *it == 'T') {
        // The chrono parser must start after the T, or it would read it as part of the layout. As
        // any leading T selects a date, T cannot serve as a number's fill character: "T>8" also
        // lands here.
        ctx.advance_to(it + 1);
        if (it + 1 != end && *(it + 1) == '}') {
            mode = Mode::date_text;
            return it + 1;
        }
        mode = Mode::date_chrono;
        auto brace = chrono.parse(ctx);
        if (brace == end) throw fmt::format_error("missing '}' in format string");
        return brace;
    }
    mode = Mode::number;
    return vyx::text::parse_field_spec(ctx, number);
}

fmt::format_context::iterator fmt::formatter<DoubleOrDatetime>::format(const DoubleOrDatetime& d,
                                                                      format_context& ctx) {
    switch (mode) {
    case Mode::date_text: return vyx::text::format_date_text(d.value, ctx);
    case Mode::date_chrono: return vyx::text::format_date_chrono(d.value, chrono, ctx);
    case Mode::number: break;
    }
    // No prepared formatter is passed, so a non-empty number spec is read again on this path.
    return vyx::text::format_real_number(d.value, number, ctx, d.context);
}
