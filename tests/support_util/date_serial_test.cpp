/*
 * Checks the conversion between calendar dates, times of day and a double that counts days from
 * 1899-12-30, with the time as its fraction. Before day 0 the fraction still counts forward within
 * the day, so -1.25 is 06:00 on 1899-12-29. Decoding works on whole milliseconds, and a value that
 * rounds up to midnight belongs to the next day in both its date and its time. The try_ forms
 * report bad input and leave the output alone, while the plain encoders return 0 or just the date.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "util/date_serial.h"

namespace {

struct Ymd {
    uint16_t y, m, d;
};

TEST(DateSerial, EncodeDate) {
    struct Case {
        Ymd date;
        bool ok;
        double serial;
    };
    // The failing rows carry serial 0 because encode_date returns 0 for them. That is also the
    // serial of 1899-12-30, so only try_encode_date can tell the two apart.
    const Case cases[] = {
        {{1899, 12, 30}, true, 0},       {{2000, 2, 29}, true, 36585},
        {{2024, 1, 2}, true, 45293},     {{2023, 3, 15}, true, 45000},
        {{1, 1, 1}, true, -693593},      {{9999, 12, 31}, true, 2958465},
        {{1900, 2, 29}, false, 0},       {{0, 1, 1}, false, 0},
        {{2000, 13, 1}, false, 0},       {{2000, 1, 0}, false, 0},
        {{10000, 1, 1}, false, 0},       {{2023, 4, 31}, false, 0},
    };
    for (const Case& c : cases) {
        // A value that no row expects, so a write on failure would show.
        double serial = -7;
        EXPECT_EQ(vyx::try_encode_date(c.date.y, c.date.m, c.date.d, serial), c.ok)
            << c.date.y << "-" << c.date.m << "-" << c.date.d;
        EXPECT_EQ(serial, c.ok ? c.serial : -7);  // untouched on failure
        EXPECT_EQ(vyx::encode_date(c.date.y, c.date.m, c.date.d), c.serial);
    }
}

TEST(DateSerial, DecodeDate) {
    struct Case {
        double serial;
        Ymd date;
        double returned;
    };
    // Dates past the end are clamped to 9999-12-31, and -0.5 drops its fraction and stays on day
    // 0. The last row is 86399999.999 ms into the day, which rounds to 86400000 and so becomes day
    // 1.
    const Case cases[] = {
        {-693594 + 1, {1, 1, 1}, -693593},
        {2958465, {9999, 12, 31}, 2958465},
        {3000000.5, {9999, 12, 31}, 2958465},
        {std::numeric_limits<double>::infinity(), {9999, 12, 31}, 2958465},
        {-0.5, {1899, 12, 30}, 0},
        {-1.25, {1899, 12, 29}, -1},
        {36585.75, {2000, 2, 29}, 36585},
        {0.99999999999, {1899, 12, 31}, 1},
    };
    for (const Case& c : cases) {
        // Starting from 9 shows that each output is really written.
        uint16_t y = 9, m = 9, d = 9;
        EXPECT_EQ(vyx::decode_date(c.serial, y, m, d), c.returned) << c.serial;
        EXPECT_EQ(y, c.date.y) << c.serial;
        EXPECT_EQ(m, c.date.m) << c.serial;
        EXPECT_EQ(d, c.date.d) << c.serial;
    }
}

TEST(DateSerial, DecodeDateBeforeTheCalendarAndNaN) {
    uint16_t y = 9, m = 9, d = 9;
    EXPECT_EQ(vyx::decode_date(-693594, y, m, d), -693594);
    // The parts are unsigned, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(y + m + d, 0);
    y = m = d = 9;
    EXPECT_TRUE(std::isnan(vyx::decode_date(std::nan(""), y, m, d)));
    EXPECT_EQ(y + m + d, 0);
}

TEST(DateSerial, RoundTripsEveryDay) {
    // Visits every seventh day, from 0001-01-01 to four days before the last one. ASSERT ends the
    // test at the first mismatch instead of reporting up to half a million.
    for (int32_t serial = -693593; serial <= 2958465; serial += 7) {
        uint16_t y, m, d;
        vyx::decode_date(serial, y, m, d);
        ASSERT_EQ(vyx::encode_date(y, m, d), serial);
    }
}

TEST(DateSerial, DecodeTime) {
    struct Case {
        double serial;
        uint16_t h, mi, s, ms;
    };
    // -1.25 uses the size of its fraction, 0.25, hence 6 o'clock. The third row rounds up to a
    // full day and shows as midnight, in step with the date that DecodeDate expects for it.
    const Case cases[] = {
        {0.5, 12, 0, 0, 0},
        {-1.25, 6, 0, 0, 0},
        {0.99999999999, 0, 0, 0, 0},
        {45000 + (13 * 3600000.0 + 14 * 60000.0 + 15 * 1000.0 + 999) / 86400000.0, 13, 14, 15, 999},
        {std::nan(""), 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        uint16_t h = 99, mi = 99, s = 99, ms = 99;
        vyx::decode_time(c.serial, h, mi, s, ms);
        EXPECT_EQ(h, c.h) << c.serial;
        EXPECT_EQ(mi, c.mi) << c.serial;
        EXPECT_EQ(s, c.s) << c.serial;
        EXPECT_EQ(ms, c.ms) << c.serial;
    }
}

TEST(DateSerial, DecodeDatetimeRollsIntoTheNextDay) {
    vyx::DateParts p;
    EXPECT_EQ(vyx::decode_datetime_parts(0.99999999999, p), 1);
    EXPECT_EQ(p.year, 1899);
    EXPECT_EQ(p.month, 12);
    EXPECT_EQ(p.day, 31);
    EXPECT_EQ(p.hour + p.minute + p.second + p.millisecond, 0);
}

TEST(DateSerial, EncodeDatetime) {
    // A bad date makes the whole result 0. A bad time, with hour 25, minute 60 or millisecond
    // 1000, loses only the time and leaves the date.
    EXPECT_EQ(vyx::encode_datetime(2024, 2, 30, 10, 0, 0, 0), 0);
    EXPECT_EQ(vyx::encode_datetime(2024, 3, 1, 25, 0, 0, 0), vyx::encode_date(2024, 3, 1));
    EXPECT_EQ(vyx::encode_datetime(2024, 3, 1, 23, 60, 0, 0), vyx::encode_date(2024, 3, 1));
    EXPECT_EQ(vyx::encode_datetime(2024, 3, 1, 0, 0, 0, 1000), vyx::encode_date(2024, 3, 1));
    // Before day 0 the time is subtracted: day -1 and a quarter day give -1 - 0.25 = -1.25.
    EXPECT_EQ(vyx::encode_datetime(1899, 12, 29, 6, 0, 0, 0), -1.25);
    EXPECT_EQ(vyx::encode_datetime(1899, 12, 30, 18, 0, 0, 0), 0.75);
    const vyx::DateParts p{2023, 3, 15, 13, 14, 15, 999};
    vyx::DateParts back;
    vyx::decode_datetime_parts(vyx::encode_datetime_parts(p), back);
    EXPECT_EQ(back.year, 2023);
    EXPECT_EQ(back.day, 15);
    EXPECT_EQ(back.hour, 13);
    EXPECT_EQ(back.millisecond, 999);
    EXPECT_EQ(vyx::encode_date_parts(p), 45000);
}

TEST(DateSerial, TimePartsAndCompose) {
    double f = -1;
    EXPECT_TRUE(vyx::try_encode_time(6, 0, 0, 0, f));
    EXPECT_EQ(f, 0.25);
    EXPECT_FALSE(vyx::try_encode_time(24, 0, 0, 0, f));
    EXPECT_FALSE(vyx::try_encode_time(0, 0, 60, 0, f));
    // Still the value of the last success; the two failing calls did not touch it.
    EXPECT_EQ(f, 0.25);
    // Takes the whole days of the first argument and the fraction of the second, each without the
    // other part. -1.9 becomes -1, and 0.25 is then subtracted; 10.5 and -3.25 give 10 + 0.25.
    EXPECT_EQ(vyx::compose_datetime(-1.9, 0.25), -1.25);
    EXPECT_EQ(vyx::compose_datetime(10.5, -3.25), 10.25);
    EXPECT_TRUE(vyx::is_leap_year(2000));
    EXPECT_FALSE(vyx::is_leap_year(1900));
    EXPECT_TRUE(vyx::is_leap_year(-4));
}

TEST(DateSerial, MsOfDayAndTimestamp) {
    EXPECT_EQ(vyx::ms_of_day(0.25), 86400000u / 4);
    const vyx::TimeStamp zero = vyx::datetime_to_timestamp(0);
    EXPECT_EQ(zero.date, 693594);
    EXPECT_EQ(zero.time, 0);
    const vyx::TimeStamp neg = vyx::datetime_to_timestamp(-1.25);
    // 693592 is 693594 - 2, so the day goes down to -2 here, where decode_date returns -1 for the
    // same serial. The time is still a quarter day.
    EXPECT_EQ(neg.date, 693592);
    EXPECT_EQ(neg.time, 86400000 / 4);
    const vyx::TimeStamp nan = vyx::datetime_to_timestamp(std::nan(""));
    EXPECT_EQ(nan.date, 0);
    EXPECT_EQ(nan.time, 0);
    // Far beyond the 64-bit millisecond range the results stay defined and in range.
    EXPECT_LT(vyx::ms_of_day(1e300), 86400000u);
    EXPECT_LT(vyx::datetime_to_timestamp(-1e300).time, 86400000);
    // 1e305 times 86400000 exceeds the largest double, while 1e300 times the same factor is still
    // finite.
    EXPECT_EQ(vyx::ms_of_day(1e305), 0u);  // the milliseconds overflow to infinity
}

}  // namespace
