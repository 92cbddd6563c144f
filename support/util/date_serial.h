// Date serials: doubles counting days since 1899-12-30 with the time of day as the fraction.
// For a negative serial the integral part is the date and the absolute value of the fraction is
// the time of day (-1.25 is 1899-12-29 06:00). The calendar is the proleptic Gregorian one from
// 0001-01-01 (serial -693593) to 9999-12-31 (serial 2958465).
#ifndef VYX_UTIL_DATE_SERIAL_H
#define VYX_UTIL_DATE_SERIAL_H

#include <cstdint>

namespace vyx {

using DateSerial = double;

struct DateParts {
    uint16_t year = 0;
    uint16_t month = 0;  // 1-12
    uint16_t day = 0;    // 1-31
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t millisecond = 0;
};

// A day number (0001-01-01 is day 1, 1899-12-30 day 693594) and the milliseconds of the day.
struct TimeStamp {
    int32_t date = 0;
    int32_t time = 0;
};

inline constexpr double kMsPerDay = 86400000.0;
inline constexpr int32_t kDayNumberOfSerialZero = 693594;
inline constexpr double kMarchDayOffset = 693900.0;
inline constexpr double kHalfMsInDays = 5.787037037037037e-9;
inline constexpr double kLargestDecodableSerial = 2958465.99999999;

bool is_leap_year(int32_t year);
// Whole-day serial of a valid date; false (and `serial` untouched) for an invalid one.
bool try_encode_date(uint16_t year, uint16_t month, uint16_t day, DateSerial& serial);
DateSerial encode_date(uint16_t year, uint16_t month, uint16_t day);  // 0 when invalid
bool try_encode_time(uint16_t hour, uint16_t minute, uint16_t second, uint16_t ms,
                     DateSerial& fraction);
// The date's whole days joined with the time's fraction (made positive).
DateSerial compose_datetime(DateSerial date, DateSerial time);
// 0 for an invalid date; the date alone for an invalid time.
DateSerial encode_datetime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                           uint16_t minute, uint16_t second, uint16_t ms);

// Splits the date; returns the whole-day serial decoded. Serials of -693594 or less, and NaN,
// give 0/0/0 and are returned unchanged; serials past 9999-12-31 decode as 9999-12-31.
DateSerial decode_date(DateSerial serial, uint16_t& year, uint16_t& month, uint16_t& day);
// Milliseconds rounded half away from zero; the time of day of |serial|'s fraction. Non-finite
// serials give midnight.
void decode_time(DateSerial serial, uint16_t& hour, uint16_t& minute, uint16_t& second,
                 uint16_t& ms);
// Time by decode_time, date by decode_date; a time that rounds up to midnight gives the next day.
DateSerial decode_datetime(DateSerial serial, uint16_t& year, uint16_t& month, uint16_t& day,
                           uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& ms);
uint32_t ms_of_day(DateSerial serial);
// Non-finite serials give {0, 0}.
TimeStamp datetime_to_timestamp(DateSerial serial);

DateSerial decode_datetime_parts(DateSerial serial, DateParts& parts);
DateSerial decode_date_parts(DateSerial serial, DateParts& parts);
DateSerial encode_datetime_parts(const DateParts& parts);
DateSerial encode_date_parts(const DateParts& parts);

}  // namespace vyx

#endif
