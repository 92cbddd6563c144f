/*
 * Checks conversion between raw C memory, laid out as a CTypeDescriptor says, and host values, in
 * both directions and for single items and arrays. Integers stored into narrower C types keep
 * their low bits, and types without a conversion leave the destination as it was. Text is handled
 * as counted bytes, so zero bytes survive and no terminator is added.
 */
#include "host_fixture.h"
#include "value/ctype_convert.h"

namespace vyx::test {
namespace {

class CTypeTest : public HostTest {};

TEST_F(CTypeTest, ScalarsBecomeHostNumbers) {
    // The address of raw is passed as the address of the item, so narrow types read its low bytes,
    // which relies on a little-endian machine. A double holds each expected number exactly, 1 <<
    // 40 included.
    struct Case {
        const CTypeDescriptor* desc;
        uint64_t raw;
        int type;
        double value;
    };
    float f = 1.5f;
    double d = -2.25;
    uint32_t fbits;
    uint64_t dbits;
    // The bit patterns are copied, not converted, because raw must hold what C memory would hold.
    std::memcpy(&fbits, &f, 4);
    std::memcpy(&dbits, &d, 8);
    const Case cases[] = {
        {&ctype_float, fbits, VT_REAL, 1.5},
        {&ctype_double, dbits, VT_REAL, -2.25},
        {&ctype_uint8, 0xF0, VT_INT, 240},
        {&ctype_sint8, 0xF0, VT_INT, -16},
        {&ctype_uint16, 0xFFFE, VT_INT, 65534},
        {&ctype_sint16, 0xFFFE, VT_INT, -2},
        {&ctype_uint32, 0xFFFFFFFF, VT_INT, -1},
        {&ctype_sint32, 7, VT_INT, 7},
        {&ctype_uint64, uint64_t{1} << 40, VT_INT64, 1099511627776.0},
        {&ctype_sint64, static_cast<uint64_t>(-5), VT_INT64, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desc->type);
        TObject* out = local();
        ctype_to_value(L, out, &c.raw, c.desc);
        EXPECT_EQ(VYX_GetType(out), c.type);
        EXPECT_EQ(VYX_AsDouble(out), c.value);
    }
    TObject* v = str("gone");
    ctype_to_value(L, v, &fbits, &ctype_void);
    // Void replaces the old string with nil, whereas long double below leaves the old value 3 in
    // place.
    EXPECT_EQ(VYX_GetType(v), VT_NIL);
    TObject* untouched = num(3);
    const CTypeDescriptor long_double{16, 16, CT_LONGDOUBLE};
    ctype_to_value(L, untouched, &dbits, &long_double);
    EXPECT_EQ(VYX_AsInt(untouched), 3);
}

TEST_F(CTypeTest, ArraysBecomeTextOrTables) {
    const char text[] = "a\0bc";
    TObject* s = local();
    carray_to_value(L, s, text, &ctype_char, 4);
    EXPECT_EQ(text_of(s), std::string("a\0bc", 4));

    TObject* one = local();
    carray_to_value(L, one, "z", &ctype_char, 1);  // count 1: a scalar even for text
    EXPECT_EQ(VYX_GetType(one), VT_INT);
    EXPECT_EQ(VYX_AsInt(one), 'z');

    const int16_t items[] = {1, -2, 3};
    TObject* t = local();
    carray_to_value(L, t, items, &ctype_sint16, 3);
    ASSERT_EQ(VYX_GetType(t), VT_TABLE);
    EXPECT_EQ(VYX_HashCount(table_of(t)), 3);
    // Keys start at 0, so key 1 holds the second item; a wrong element step would not read -2
    // here.
    EXPECT_EQ(VYX_AsInt(VYX_HashGetInt(table_of(t), 1)), -2);
}

TEST_F(CTypeTest, ValuesBecomeScalars) {
    uint8_t byte = 0;
    // Text stored into a byte supplies its first character and the rest is ignored.
    EXPECT_TRUE(value_to_ctype(&byte, str("Qx"), &ctype_uint8));
    EXPECT_EQ(byte, 'Q');
    int8_t sbyte = 0;
    value_to_ctype(&sbyte, str("\xE9"), &ctype_sint8);
    EXPECT_EQ(static_cast<uint8_t>(sbyte), 0xE9);
    value_to_ctype(&byte, num(0x1FF), &ctype_uint8);
    // 0x1FF keeps its low byte FF, and 0x12345 below keeps 0x2345.
    EXPECT_EQ(byte, 0xFF);
    uint16_t half = 0;
    value_to_ctype(&half, num(0x12345), &ctype_uint16);
    EXPECT_EQ(half, 0x2345);
    float f = 0;
    value_to_ctype(&f, real(0.1), &ctype_float);
    EXPECT_EQ(f, 0.1f);
    int64_t big = 0;
    value_to_ctype(&big, VYX_SetInt64(L, local(), -(int64_t{1} << 50)), &ctype_sint64);
    EXPECT_EQ(big, -(int64_t{1} << 50));

    uint64_t untouched = 0xABCD;
    const CTypeDescriptor structure{8, 8, CT_STRUCT};
    const CTypeDescriptor long_double{16, 16, CT_LONGDOUBLE};
    // The result is true although nothing is written, so true alone does not prove that the memory
    // was filled.
    EXPECT_TRUE(value_to_ctype(&untouched, num(1), &structure));
    EXPECT_TRUE(value_to_ctype(&untouched, num(1), &long_double));
    EXPECT_EQ(untouched, 0xABCDu);
}

TEST_F(CTypeTest, ValuesBecomeArrays) {
    char buf[6] = "-----";
    EXPECT_TRUE(value_to_carray(buf, str("abcdefgh"), &ctype_char, 3));
    // The count of 3 bounds the copy, and the dash right after "abc" shows that no terminator
    // follows.
    EXPECT_STREQ(buf, "abc--");
    char wide_buf[8] = "-------";
    EXPECT_TRUE(value_to_carray(wide_buf, wstr(u"\u4e2dA"), &ctype_uint8, 7));
    // The expected literal is split because the 'A' would otherwise be read as part of the \xD0
    // escape.
    EXPECT_EQ(std::string(wide_buf, 4), "\xD6\xD0" "A-");  // converted, not read as units

    // a missing key leaves its element unwritten
    int32_t out[4] = {-1, -1, -1, -1};
    EXPECT_TRUE(value_to_carray(out, int_table({{0, 10}, {2, 12}}), &ctype_sint32, 4));
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], -1);
    EXPECT_EQ(out[2], 12);
    EXPECT_EQ(out[3], -1);

    // Non-text arrays need a table, even for a count of 1; a single number goes through
    // value_to_ctype instead.
    EXPECT_FALSE(value_to_carray(out, num(1), &ctype_sint32, 1));
    EXPECT_FALSE(value_to_carray(out, str("text"), &ctype_sint32, 1));
}

}  // namespace
}  // namespace vyx::test
