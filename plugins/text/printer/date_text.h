// Calendar fields and text of a date serial (days since 1899-12-30, fraction = time of day).
#pragma once

#include <cstdint>
#include <string>

namespace vyx::text {

struct DateFields {
    uint32_t year = 0, month = 0, day = 0;
    uint32_t hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Time of day from |x| rounded to the millisecond; the date from x moved half a millisecond away
// from zero, capped at 9999-12-31 and truncated. Serials at or below -693594 have year, month and
// day 0. Only finite serials are accepted (callers check).
DateFields split_date_serial(double x);

// "YYYY-MM-DD", then " hh:mm:ss" when there is a time, then ".ms" (at least two digits) when
// there are milliseconds. NaN gives "NAN", infinities "INF" and "-INF".
std::string date_to_text(double x);

}  // namespace vyx::text
