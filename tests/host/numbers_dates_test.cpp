// Rounding, number text and date serials.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "test_support.h"

// Pins numeric results at their edges: ties in rounding, the layout of exponent text, and day
// serials at the limits of the calendar. Encoding and decoding dates are checked separately
// against fixed values, so an error shared by both directions cannot cancel out.
TEST(Rounding, RoundToIsHalfEvenSimpleRoundToHalfAwayFromZero) {
    struct Case {
        double x;
        int32_t digit;
        double round_to;
        double simple;
    };
    // The digit is a power of ten: 1250 with digit 2 is 12.5 hundreds, giving 1200 half-even and
    // 1300 away from zero. 2.345 is no true tie, since its nearest double lies slightly above, so
    // both give 2.35.
    const Case cases[] = {
        {2.5, 0, 2.0, 3.0},
        {3.5, 0, 4.0, 4.0},
        {-2.5, 0, -2.0, -3.0},
        {1.25, -1, 1.2, 1.3},
        {1.35, -1, 1.4, 1.4},
        {1234.0, 2, 1200.0, 1200.0},
        {1250.0, 2, 1200.0, 1300.0},
        {2.345, -2, 2.35, 2.35},
        {0.0, -3, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(VYX_RoundTo(c.x, c.digit), c.round_to) << c.x << " " << c.digit;
        EXPECT_DOUBLE_EQ(VYX_SimpleRoundTo(c.x, c.digit), c.simple) << c.x << " " << c.digit;
    }
    EXPECT_TRUE(std::isnan(VYX_RoundTo(std::nan(""), -2)));
    EXPECT_EQ(VYX_SimpleRoundTo(1e300, -20), 1e300);  // scaling overflows: unchanged
}

TEST(NumberText, FloatToTextFitsTheBuffer) {
    struct Case {
        double x;
        const char* text;
    };
    const Case cases[] = {
        {2.5, "2.50000000000000000E+0000"},
        {-1024.0, "-1.02400000000000000E+0003"},
        {1e-300, "1.00000000000000003E-0300"},
        {0.0, "0.00000000000000000E+0000"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const Case& c : cases) {
        char buf[32];
        // The filler makes a missing terminator visible, as the buffer holds no zero byte
        // beforehand.
        std::memset(buf, 'x', sizeof buf);
        // The 18 counts significant digits, one before the point and 17 after it, and the 4 the
        // exponent digits. The longest text here takes 26 characters plus the terminator.
        FloatToTextA(buf, c.x, 0, 1, 18, 4, nullptr);
        EXPECT_STREQ(buf, c.text);
    }
}

TEST(Dates, EncodeKnownDates) {
    EXPECT_EQ(KQ_EncodeDate(2024, 1, 2), 45293.0);
    EXPECT_EQ(KQ_EncodeDate(2023, 3, 15), 45000.0);
    EXPECT_EQ(KQ_EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(KQ_EncodeDate(2000, 2, 29), 36585.0);
    // An impossible date encodes as 0.0, the same value as the valid 1899-12-30, so the result
    // alone cannot tell them apart.
    for (auto [y, m, d] : {std::tuple{1900, 2, 29}, {0, 1, 1}, {2000, 13, 1}, {2000, 1, 0}, {10000, 1, 1}})
        EXPECT_EQ(KQ_EncodeDate(y, m, d), 0.0) << y << "-" << m << "-" << d;
    EXPECT_EQ(KQ_EncodeTime(12, 0, 0, 0), 0.5);
    EXPECT_EQ(KQ_EncodeTime(24, 0, 0, 0), 0.0);
    EXPECT_EQ(KQ_EncodeDateTime(2024, 2, 30, 10, 0, 0, 0), 0.0);
    // A bad time costs just the time part, whereas the bad date above turns the whole result into
    // 0.
    EXPECT_EQ(KQ_EncodeDateTime(2024, 3, 1, 25, 0, 0, 0), KQ_EncodeDate(2024, 3, 1));
    // Before day zero the time still adds to the magnitude: day -1 at 06:00 is -1.25, not -0.75.
    EXPECT_DOUBLE_EQ(KQ_EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
    EXPECT_DOUBLE_EQ(KQ_EncodeDateTime(2023, 3, 15, 12, 0, 0, 0), 45000.5);
}

TEST(Dates, DecodeRoundsToTheMillisecond) {
    struct Case {
        double serial;
        uint16_t parts[7];
    };
    // 0.99999999999 rounds up to midnight and must carry into the next day. Serial -693593 is the
    // first day of year 1, and one less gives zeros throughout. Past the last year the date is
    // held at 9999-12-31 while the noon of .5 survives.
    const Case cases[] = {
        {45000.5, {2023, 3, 15, 12, 0, 0, 0}},
        {-1.25, {1899, 12, 29, 6, 0, 0, 0}},
        {0.99999999999, {1899, 12, 31, 0, 0, 0, 0}},
        {-693593, {1, 1, 1, 0, 0, 0, 0}},
        {-693594, {0, 0, 0, 0, 0, 0, 0}},
        {3000000.5, {9999, 12, 31, 12, 0, 0, 0}},
        {1.5 + 5.0 / 86400000.0, {1899, 12, 31, 12, 0, 0, 5}},
    };
    for (const Case& c : cases) {
        uint16_t p[7];
        KQ_DecodeDateTime(c.serial, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6]);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(p[i], c.parts[i]) << c.serial << " part " << i;
    }
    // Starting at 1 shows that the zero is really written; the null outputs must be skipped.
    uint16_t y = 1;
    KQ_DecodeDateTime(std::nan(""), &y, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(y, 0);
}
