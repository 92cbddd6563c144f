// Reals handed to {} formatting double as date serials: the field {:T} prints a real's date text,
// {:T<chrono format>} any layout of its calendar fields, and every other format spec formats
// the number, rounded by the host first when it carries a precision.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "format/field_format.h"

namespace vyx::text {

struct DoubleOrDatetime {
    double value = 0;
    // The call's values (where a dynamic width or precision is read) and output; may be null.
    const FieldContext* context = nullptr;
};

// Calendar fields of a serial as the C library's broken-down time (weekday and day of year 0,
// no daylight saving); throws fmt::format_error for serials that have no calendar date.
std::tm serial_to_tm(double x);

// The three ways a real is written, as its field's spec chose.
fmt::format_context::iterator format_real_number(double x, const FieldSpec& spec, fmt::format_context& ctx,
                                                 const FieldContext* context,
                                                 const NumberFormatter<double>* prepared = nullptr);
fmt::format_context::iterator format_date_text(double x, fmt::format_context& ctx);
fmt::format_context::iterator format_date_chrono(double x, const fmt::formatter<std::tm>& chrono,
                                                 fmt::format_context& ctx);

}  // namespace vyx::text

template <>
struct fmt::formatter<vyx::text::DoubleOrDatetime> {
    enum class Mode { number, date_text, date_chrono };

    format_parse_context::iterator parse(format_parse_context& ctx);
    format_context::iterator format(const vyx::text::DoubleOrDatetime& d, format_context& ctx);

private:
    Mode mode = Mode::number;
    vyx::text::FieldSpec number;
    fmt::formatter<std::tm> chrono;
};
