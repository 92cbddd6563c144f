// Date serials: days since 1899-12-30, the time of day as the fraction.
#include <cmath>

#include "vyx/host.h"

namespace {

constexpr double kMsPerDay = 86400000.0;
// Half a millisecond as a fraction of a day: 0.5 / 86400000.
constexpr double kHalfMs = 5.787037037037037e-9;
constexpr double kLastSerial = 2958465.99999999;  // 9999-12-31, end of day

bool is_leap(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int month_length(int y, int m) {
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : lengths[m - 1];
}

bool try_encode_date(unsigned y, unsigned m, unsigned d, double* serial) {
    // The month is checked before month_length runs, because that function indexes its table with
    // m - 1.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || static_cast<int>(d) > month_length(y, m))
        return false;
    uint32_t mm, yy;
    // Years are counted from March, so the leap day falls at the end: January 2024 becomes month
    // 10 of year 2023.
    if (m <= 2) {
        mm = m + 9;
        yy = y - 1;
    } else {
        mm = m - 3;
        yy = y;
    }
    uint32_t c = yy / 100;
    // Days before the month, within the century and in whole centuries, plus the day. For
    // 1899-12-30 that is 275 + 36159 + 657436 + 30 = 693900, which the subtraction below turns
    // into serial 0.
    uint32_t days = (153 * mm + 2) / 5 + ((yy - 100 * c) * 1461) / 4 + (c * 146097) / 4 + d;
    *serial = static_cast<double>(days) - 693900.0;
    return true;
}

bool try_encode_time(unsigned h, unsigned mi, unsigned s, unsigned ms, double* fraction) {
    if (h > 23 || mi > 59 || s > 59 || ms > 999) return false;
    *fraction = ((h * 3600.0 + mi * 60.0 + s) * 1000.0 + ms) / kMsPerDay;
    return true;
}

// The time always moves the serial away from zero: date -2 with time 0.25 gives -2.25, which means
// 06:00 on day -2.
double compose(double date, double time) {
    double f = time >= 0 ? std::fabs(time - std::floor(time)) : std::fabs(time - std::ceil(time));
    return date < 0 ? std::trunc(date) - f : std::trunc(date) + f;
}

uint64_t rounded_ms_of_day(double serial) {
    double t = serial * kMsPerDay;
    double r = std::trunc(t < 0 ? t - 0.5 : t + 0.5);
    double a = std::fabs(r);
    // The bound lies just under 2^64, so the cast below stays in range.
    if (!std::isfinite(a) || a >= 1.8e19) return 0;
    return static_cast<uint64_t>(a) % 86400000u;
}

void decode_date(double serial, uint16_t* y, uint16_t* m, uint16_t* d) {
    uint16_t year = 0, month = 0, day = 0;
    // Serial -693593 is 0001-01-01, the earliest date the encoder accepts. Serials of -693594 or
    // less, and those that are not finite, give 0 for year, month and day.
    if (std::isfinite(serial) && serial > -693594) {
        // Matches the rounding of the time of day: 1.999999999 rounds to midnight there, so the
        // date here must become day 2.
        double s = serial > 0 ? serial + kHalfMs : serial - kHalfMs;
        double whole = std::trunc(std::fmin(s, kLastSerial));
        // Unsigned 32-bit arithmetic; 4 x days wraps for negative days, the sum does not.
        uint32_t days = static_cast<uint32_t>(static_cast<int32_t>(whole));
        // Undoes the encoding in quarter days. Serial 0 gives a = 2775599, q = 18, r = 145852, c =
        // 99, b = 1525 and k = 9, which is day 30, month 12, year 1899.
        uint32_t a = 4 * days + 2775599u;
        uint32_t q = a / 146097;
        uint32_t r = (a % 146097) & ~3u;
        uint32_t c = (r + 3) / 1461;
        uint32_t b = ((r - 1461 * c + 7) / 4) * 5;
        uint32_t k = (b - 3) / 153;
        day = static_cast<uint16_t>((b - 153 * k + 2) / 5);
        // k counts months from March, so 10 and 11 are January and February of the next calendar
        // year.
        month = static_cast<uint16_t>(k < 10 ? k + 3 : k - 9);
        year = static_cast<uint16_t>(c + 100 * q + (k >= 10 ? 1 : 0));
    }
    if (y) *y = year;
    if (m) *m = month;
    if (d) *d = day;
}

}  // namespace

extern "C" {

VYX_API double KQ_EncodeDate(uint16_t y, uint16_t m, uint16_t d) {
    double serial = 0;
    return try_encode_date(y, m, d, &serial) ? serial : 0.0;
}

VYX_API double KQ_EncodeTime(uint16_t h, uint16_t mi, uint16_t s, uint16_t ms) {
    double fraction = 0;
    return try_encode_time(h, mi, s, ms, &fraction) ? fraction : 0.0;
}

VYX_API double KQ_EncodeDateTime(uint16_t y, uint16_t m, uint16_t d, uint16_t h, uint16_t mi,
                                 uint16_t s, uint16_t ms) {
    double date = 0;
    if (!try_encode_date(y, m, d, &date)) return 0.0;
    double time = 0;
    // An invalid time keeps the date at midnight, while an invalid date gives 0 for the whole
    // result.
    if (!try_encode_time(h, mi, s, ms, &time)) return date;
    return compose(date, time);
}

VYX_API void KQ_DecodeDateTime(double serial, uint16_t* y, uint16_t* m, uint16_t* d, uint16_t* h,
                               uint16_t* mi, uint16_t* s, uint16_t* ms) {
    uint64_t t = std::isfinite(serial) ? rounded_ms_of_day(serial) : 0;
    if (h) *h = static_cast<uint16_t>(t / 3600000);
    if (mi) *mi = static_cast<uint16_t>((t % 3600000) / 60000);
    if (s) *s = static_cast<uint16_t>((t % 60000) / 1000);
    if (ms) *ms = static_cast<uint16_t>(t % 1000);
    decode_date(serial, y, m, d);
}

}  // extern "C"
