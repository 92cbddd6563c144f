/*
 * Converts host records to TypedValue and back, and checks the optional readers and the real
 * classifiers beside them. value_to_typed chooses the variant alternative from the record's type
 * and hands out views or the record pointer, so the record has to outlive the result.
 * typed_to_value goes the other way into a destination record: the alternative decides the type
 * written, and a table is copied deeply.
 */
#include <cmath>
#include <limits>

#include "host_fixture.h"
#include "value/typed_value.h"

namespace vyx::test {
namespace {

class TypedValueTest : public HostTest {};

TEST_F(TypedValueTest, ReadsEachTypeIntoItsAlternativeWithoutCopying) {
    TObject* s = str("abc");
    TypedValue t = value_to_typed(s);
    // The index is asserted first because std::get throws on the wrong alternative; this way a
    // mismatch is reported as a plain failure.
    ASSERT_EQ(t.index(), kTypedNarrow);
    EXPECT_EQ(std::get<std::string_view>(t).data(), vyx_payload_ptr(s));  // a view, not a copy
    EXPECT_EQ(std::get<std::string_view>(t), "abc");

    EXPECT_EQ(std::get<int32_t>(value_to_typed(num(-7))), -7);
    EXPECT_EQ(std::get<double>(value_to_typed(real(2.5))), 2.5);
    // 1 << 40 does not fit in 32 bits: a reading narrowed to int32_t would give 0.
    EXPECT_EQ(std::get<int64_t>(value_to_typed(VYX_SetInt64(L, local(), int64_t{1} << 40))),
              int64_t{1} << 40);

    TypedValue w = value_to_typed(wstr(u"\u4e2d\u6587x"));
    ASSERT_EQ(w.index(), kTypedWide);
    EXPECT_EQ(std::get<std::u16string_view>(w), u"\u4e2d\u6587x");

    TypedValue block = value_to_typed(VYX_SetStringBlock(L, local(), "key", 3));
    ASSERT_EQ(block.index(), kTypedNarrow);
    EXPECT_EQ(std::get<std::string_view>(block), "key");

    // a binary reads as narrow text of its exact byte length, zero bytes included
    TypedValue bin = value_to_typed(VYX_SetBin(L, local(), "a\0b", 3));
    ASSERT_EQ(bin.index(), kTypedNarrow);
    EXPECT_EQ(std::get<std::string_view>(bin), std::string_view("a\0b", 3));
}

TEST_F(TypedValueTest, NilAndTablesAreTheRecordItself) {
    TObject* n = nil();
    TObject* t = int_table({{0, 1}});
    EXPECT_EQ(std::get<TObject*>(value_to_typed(n)), n);
    EXPECT_EQ(std::get<TObject*>(value_to_typed(t)), t);
    // A null pointer gives the empty alternative, while a nil record gives a pointer to itself;
    // callers can tell the two apart.
    EXPECT_EQ(value_to_typed(nullptr).index(), kTypedEmpty);
}

TEST_F(TypedValueTest, WritesEachAlternativeBack) {
    TObject* out = local();
    TypedValue t = int32_t{5};
    typed_to_value(L, &t, out);
    EXPECT_EQ(VYX_GetType(out), VT_INT);
    EXPECT_EQ(VYX_AsInt(out), 5);

    // -9 would fit in 32 bits, yet the record must become VT_INT64: the type follows the
    // alternative, not the size of the number.
    t = int64_t{-9};
    typed_to_value(L, &t, out);
    EXPECT_EQ(VYX_GetType(out), VT_INT64);
    t = 1.25;
    typed_to_value(L, &t, out);
    EXPECT_EQ(VYX_AsDouble(out), 1.25);
    t = std::u16string_view(u"ab");
    typed_to_value(L, &t, out);
    EXPECT_EQ(VYX_GetType(out), VT_WSTRING);
    EXPECT_EQ(VYX_WStringLen(out), 2);

    TObject* src = int_table({{0, 11}, {1, 12}});
    t = src;
    typed_to_value(L, &t, out);  // deep copy: a table of its own
    ASSERT_EQ(VYX_GetType(out), VT_TABLE);
    EXPECT_NE(vyx_payload_ptr(out), vyx_payload_ptr(src));
    EXPECT_EQ(VYX_AsInt(VYX_HashGetInt(table_of(out), 1)), 12);
}

TEST_F(TypedValueTest, EmptyOrNullLeavesTheDestinationByteForByte) {
    TObject* out = str("keep");
    // Comparing raw bytes also catches a changed length or ownership, which a comparison of the
    // text alone would miss.
    const Bytes before = bytes_of(*out);
    TypedValue empty;
    typed_to_value(L, &empty, out);
    typed_to_value(L, nullptr, out);
    EXPECT_EQ(bytes_of(*out), before);
}

TEST_F(TypedValueTest, NarrowViewShorterThanItsTextWritesTheWholeText) {
    const char* text = "abcdef";
    // The view covers only "ab", but all six letters are written: for a view without zero bytes
    // the text is read on to its terminating zero. The characters behind such a view must
    // therefore be zero-terminated, and a shortened view does not cut the text.
    TypedValue t = std::string_view(text, 2);
    TObject* out = local();
    typed_to_value(L, &t, out);
    EXPECT_EQ(text_of(out), "abcdef");
}

TEST_F(TypedValueTest, NarrowViewWithZeroBytesIsWrittenWhole) {
    TObject* bin = VYX_SetBin(L, local(), "a\0bc", 4);
    // Here the view's length does count: it is 4 with a zero at index 1, and all four bytes
    // arrive. The result is VT_STRING because the narrow alternative does not record that the
    // source was a binary.
    TypedValue t = value_to_typed(bin);
    TObject* out = local();
    typed_to_value(L, &t, out);
    EXPECT_EQ(VYX_GetType(out), VT_STRING);
    EXPECT_EQ(text_of(out), std::string("a\0bc", 4));
}

TEST_F(TypedValueTest, OptionalReaders) {
    // A real is cut towards zero, 3.9 to 3, but text is not parsed: "3" gives no value.
    EXPECT_EQ(value_to_optional_int(real(3.9)), 3);
    EXPECT_FALSE(value_to_optional_int(str("3")));
    EXPECT_EQ(value_to_optional_double(num(4)), 4.0);
    EXPECT_FALSE(value_to_optional_double(nil()));
    EXPECT_EQ(value_to_optional_string(str(std::string("x\0y", 3))), std::string("x\0y", 3));
    EXPECT_EQ(value_to_optional_string(VYX_SetStringBlock(L, local(), "blk", 3)), "blk");
    EXPECT_FALSE(value_to_optional_string(num(1)));
    EXPECT_FALSE(value_to_optional_string(nullptr));
    // Empty text is a value that is present, unlike the empty optional given for a number or a
    // null pointer.
    EXPECT_EQ(value_to_optional_string(str("")), "");
}

TEST_F(TypedValueTest, WideTextReadAsNarrowIsConvertedWhole) {
    // U+4E2D U+6587 are D6 D0 CE C4 in the multibyte code page: four bytes for two units
    auto s = value_to_optional_string(wstr(u"\u4e2d\u6587"));
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(value_to_optional_string(wstr(u"")), "");
}

TEST_F(TypedValueTest, RealClassifiers) {
    EXPECT_TRUE(real_is_nan(std::nan("")));
    EXPECT_FALSE(real_is_nan(std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(real_is_inf(-std::numeric_limits<double>::infinity()));
    // 1e308 is close to the largest double, about 1.8e308, but still finite.
    EXPECT_FALSE(real_is_inf(1e308));
}

}  // namespace
}  // namespace vyx::test
