/*
 * Splits a date serial into calendar fields and prints them. The split works out the time of day
 * and the date separately from the same serial, and both turn over at half a millisecond, so they
 * reach the next day together. date_to_text answers NaN and the infinities itself before it calls
 * the split, which needs a finite value.
 */
#include "printer/date_text.h"

#include <cmath>
#include <cstdio>

namespace vyx::text {
namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr double kHalfMsInDays = 5.787037037037037e-9;
constexpr double kLastSerial = 2958465.99999999;  // 9999-12-31
constexpr double kFirstInvalidSerial = -693594;    // 0000-12-30 and before have no date
constexpr int64_t kSerialZeroFromUnixEpoch = -25569;  // 1899-12-30 relative to 1970-01-01

// Proleptic Gregorian date of a day count relative to 1970-01-01.
void civil_from_days(int64_t z, uint32_t& y, uint32_t& m, uint32_t& d) {
    // Counts from 0000-03-01, so that the leap day ends the year. Serial 0: -25569 + 719468 =
    // 693899, which is era 4, day 109511 of the era, year 299 of it, day 304 of that year and
    // month 9 from March: 1899-12-30.
    z += 719468;
    // 146097 days make 400 years; the subtraction makes the division round down for negative z.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<uint64_t>(z - era * 146097);
    const uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t year = static_cast<int64_t>(yoe) + era * 400;
    const uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const uint64_t mp = (5 * doy + 2) / 153;
    d = static_cast<uint32_t>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<uint32_t>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<uint32_t>(year + (m <= 2 ? 1 : 0));
}

}  // namespace

DateFields split_date_serial(double x) {
    DateFields f;
    // round() is half away from zero; fmod keeps huge serials defined. A serial so large that
    // its milliseconds overflow is a whole number of days.
    double total = std::round(std::fabs(x) * kMsPerDay);
    double ms = std::isfinite(total) ? std::fmod(total, kMsPerDay) : 0;
    auto t = static_cast<uint64_t>(ms);
    f.hour = static_cast<uint32_t>(t / 3600000);
    f.minute = static_cast<uint32_t>((t / 60000) % 60);
    f.second = static_cast<uint32_t>((t / 1000) % 60);
    f.millisecond = static_cast<uint32_t>(t % 1000);
    if (x <= kFirstInvalidSerial) return f;
    // Serial 1.999999999 lies 0.0864 ms before midnight, so its time rounds to 00:00:00; the shift
    // carries the date to day 2, 1900-01-01, to match.
    double moved = x > 0 ? x + kHalfMsInDays : x - kHalfMsInDays;
    if (moved > kLastSerial) moved = kLastSerial;
    // Truncation goes towards zero, so -1.25 is day -1 at 06:00, 1899-12-29.
    auto day_number = static_cast<int64_t>(std::trunc(moved));
    civil_from_days(day_number + kSerialZeroFromUnixEpoch, f.year, f.month, f.day);
    return f;
}

std::string date_to_text(double x) {
    if (std::isnan(x)) return "NAN";
    if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
    DateFields f = split_date_serial(x);
    char text[80];
    if (f.hour == 0 && f.minute == 0 && f.second == 0 && f.millisecond == 0)
        std::snprintf(text, sizeof text, "%04u-%02u-%02u", f.year, f.month, f.day);
    else if (f.millisecond == 0)
        std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", f.year, f.month, f.day,
                      f.hour, f.minute, f.second);
    else
        std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%02u", f.year, f.month,
                      f.day, f.hour, f.minute, f.second, f.millisecond);
    return text;
}

}  // namespace vyx::text
