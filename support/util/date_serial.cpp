/*
 * Converts between calendar fields and day serials. Encoding counts days from a year that starts
 * in March, then shifts the count so that 1899-12-30 is 0; decode_date runs the same arithmetic
 * backwards in integers. Times of day go through rounded_ms and ms_of_rounded, so decoding works
 * on whole milliseconds. The try_ functions report bad fields by returning false, while the plain
 * encoders fall back to 0 or to the date alone. There is no shared state, and the _parts forms
 * only pass struct fields on.
 */
#include "util/date_serial.h"

#include <algorithm>
#include <cmath>

namespace vyx {
namespace {

// Row 1 is for leap years and the column is month - 1; the zeros pad the row and are never
// reached, since months above 12 are refused first.
constexpr uint16_t kMonthDays[2][16] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0, 0, 0, 0},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0, 0, 0, 0},
};

// The serial's milliseconds rounded half away from zero, kept as a whole double so that serials
// too large for a 64-bit integer (and non-finite ones, mapped to 0) stay well defined.
double rounded_ms(DateSerial serial) {
    const double t = serial * kMsPerDay;
    // The product is tested rather than the serial, because a huge finite serial can overflow to
    // infinity in the multiplication.
    if (!std::isfinite(t)) return 0.0;
    return std::trunc(t < 0 ? t - 0.5 : t + 0.5);
}

// |R| modulo one day; exact, since fmod of doubles is exact.
uint32_t ms_of_rounded(double r) {
    // Dropping the sign first makes -1.25 (-108000000 ms) give 21600000, which is 06:00.
    return static_cast<uint32_t>(std::fmod(std::fabs(r), kMsPerDay));
}

}  // namespace

bool is_leap_year(int32_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

bool try_encode_date(uint16_t year, uint16_t month, uint16_t day, DateSerial& serial) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    if (day > kMonthDays[is_leap_year(year) ? 1 : 0][month - 1]) return false;
    uint32_t m, y;
    // January and February count as months 10 and 11 of the previous year, which puts the leap day
    // at the very end of the year.
    if (month <= 2) {
        m = month + 9u;
        y = year - 1u;
    } else {
        m = month - 3u;
        y = year;
    }
    const uint32_t c = y / 100;
    // For 1899-12-30, m = 9 and y = 1899, so the sum is 275 + 36159 + 657436 + 30 = 693900, and
    // subtracting kMarchDayOffset gives serial 0.
    const uint32_t days = (153 * m + 2) / 5 + ((y - 100 * c) * 1461) / 4 + (c * 146097) / 4 + day;
    serial = static_cast<double>(days) - kMarchDayOffset;
    return true;
}

DateSerial encode_date(uint16_t year, uint16_t month, uint16_t day) {
    DateSerial serial = 0;
    // A result of 0 is also the serial of 1899-12-30; callers that must tell the two apart need
    // try_encode_date.
    return try_encode_date(year, month, day, serial) ? serial : 0.0;
}

bool try_encode_time(uint16_t hour, uint16_t minute, uint16_t second, uint16_t ms,
                     DateSerial& fraction) {
    if (hour > 23 || minute > 59 || second > 59 || ms > 999) return false;
    // The largest accepted time is 86399999 ms, so the fraction stays below 1.
    fraction = ((hour * 3600.0 + minute * 60.0 + second) * 1000.0 + ms) / kMsPerDay;
    return true;
}

DateSerial compose_datetime(DateSerial date, DateSerial time) {
    const double f = time >= 0 ? std::fabs(time - std::floor(time)) : std::fabs(time - std::ceil(time));
    // The fraction moves away from zero on the date's side: date -1 with time 0.25 gives -1.25,
    // not -0.75.
    return date < 0 ? std::trunc(date) - f : std::trunc(date) + f;
}

DateSerial encode_datetime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                           uint16_t minute, uint16_t second, uint16_t ms) {
    DateSerial date = 0;
    if (!try_encode_date(year, month, day, date)) return 0.0;
    if (hour >= 24 || minute >= 60 || second >= 60 || ms >= 1000) return date;
    const double t = (ms + minute * 60000.0 + hour * 3600000.0 + second * 1000.0) / kMsPerDay;
    return compose_datetime(date, t);
}

DateSerial decode_date(DateSerial serial, uint16_t& year, uint16_t& month, uint16_t& day) {
    if (std::isnan(serial) || serial <= -static_cast<double>(kDayNumberOfSerialZero)) {
        year = month = day = 0;
        return serial;
    }
    // Half a millisecond is added away from zero so the date agrees with the rounded time:
    // 1.999999999 rounds to midnight, and its date becomes day 2.
    const double nudged = serial > 0 ? serial + kHalfMsInDays : serial - kHalfMsInDays;
    // The cap is applied before the cast, keeping huge serials and infinity within int32_t.
    const int32_t days = static_cast<int32_t>(std::trunc(std::min(nudged, kLargestDecodableSerial)));
    // 2775599 is 4 * 693900 - 1. A negative day count wraps as unsigned, but the addition wraps it
    // back to the true positive value.
    const uint32_t a = 4u * static_cast<uint32_t>(days) + 2775599u;
    const uint32_t q = a / 146097u;
    const uint32_t r = (a % 146097u) & ~3u;
    const uint32_t c = (r + 3u) / 1461u;
    const uint32_t b = ((r - 1461u * c + 7u) / 4u) * 5u;
    // For serial 0, q = 18, c = 99 and b = 1525, so k = 9 and the result is day 30, month 12, year
    // 1899. From k = 10 on, the month is January or February of the next calendar year.
    const uint32_t k = (b - 3u) / 153u;
    day = static_cast<uint16_t>((b - 153u * k + 2u) / 5u);
    month = static_cast<uint16_t>(k < 10 ? k + 3u : k - 9u);
    year = static_cast<uint16_t>(c + 100u * q + (k >= 10 ? 1u : 0u));
    return static_cast<double>(days);
}

uint32_t ms_of_day(DateSerial serial) { return ms_of_rounded(rounded_ms(serial)); }

void decode_time(DateSerial serial, uint16_t& hour, uint16_t& minute, uint16_t& second,
                 uint16_t& ms) {
    const uint32_t t = ms_of_day(serial);
    hour = static_cast<uint16_t>(t / 3600000u);
    minute = static_cast<uint16_t>(t % 3600000u / 60000u);
    second = static_cast<uint16_t>(t % 60000u / 1000u);
    ms = static_cast<uint16_t>(t % 1000u);
}

DateSerial decode_datetime(DateSerial serial, uint16_t& year, uint16_t& month, uint16_t& day,
                           uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& ms) {
    decode_time(serial, hour, minute, second, ms);
    return decode_date(serial, year, month, day);
}

TimeStamp datetime_to_timestamp(DateSerial serial) {
    if (!std::isfinite(serial)) return {};
    const double r = rounded_ms(serial);
    const double day = std::trunc(r / kMsPerDay + kDayNumberOfSerialZero);
    TimeStamp ts;
    // The day number keeps the low 32 bits of the 64-bit count; beyond 64 bits it is left 0.
    if (std::fabs(day) < 9.2e18) ts.date = static_cast<int32_t>(static_cast<int64_t>(day));
    ts.time = static_cast<int32_t>(ms_of_rounded(r));
    return ts;
}

DateSerial decode_datetime_parts(DateSerial serial, DateParts& p) {
    return decode_datetime(serial, p.year, p.month, p.day, p.hour, p.minute, p.second,
                           p.millisecond);
}

// Writes just the three date fields; the time fields of p keep their earlier values.
DateSerial decode_date_parts(DateSerial serial, DateParts& p) {
    return decode_date(serial, p.year, p.month, p.day);
}

DateSerial encode_datetime_parts(const DateParts& p) {
    return encode_datetime(p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond);
}

DateSerial encode_date_parts(const DateParts& p) { return encode_date(p.year, p.month, p.day); }

}  // namespace vyx
