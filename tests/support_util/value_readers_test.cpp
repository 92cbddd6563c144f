/*
 * Checks how host values are read as optional numbers, narrow bytes and wide text. The fixture
 * holds one value that the setters refill, while hand-made records over local arrays test how the
 * stored length word is interpreted. Narrow text is GB18030 and wide text is UTF-16, so the same
 * characters are checked in both directions. A type that a reader does not handle gives an empty
 * optional or empty text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "util/value_readers.h"
#include "vyx/host.h"
#include "vyx/hostctl.h"
#include "vyx/value.h"

namespace {

// A value record pointing at caller-owned text, with a chosen stored length word.
TObject borrowed(int type, const void* p, int32_t stored) {
    TObject v;
    vyx_init_nil(&v);
    v.type = static_cast<int8_t>(type);
    vyx_set_payload_ptr(&v, p);
    v.length = stored;
    // The text stays in the test's own array, which must outlive the record; these records are not
    // passed to VYX_FreeObjectContent.
    v.ownership = VYX_BORROWED;
    return v;
}

// The value starts as nil so that the nil case can be read before a setter runs, and whatever the
// last setter left is freed after the test.
class ValueReaders : public ::testing::Test {
protected:
    VYX_State* L = vyx_current_state();
    TObject v;
    void SetUp() override { vyx_init_nil(&v); }
    void TearDown() override { VYX_FreeObjectContent(L, &v); }
};

TEST_F(ValueReaders, OptionalNumbers) {
    EXPECT_FALSE(vyx::value_to_optional_bool(&v).has_value());  // nil
    EXPECT_FALSE(vyx::value_to_optional_int64(nullptr).has_value());
    VYX_SetInt(L, &v, 0);
    // Zero must give a present false, distinct from the absent result for nil. The ASSERT also
    // guards the dereference below.
    ASSERT_TRUE(vyx::value_to_optional_bool(&v).has_value());
    EXPECT_FALSE(*vyx::value_to_optional_bool(&v));
    VYX_SetReal(L, &v, 2.9);
    ASSERT_TRUE(vyx::value_to_optional_int64(&v).has_value());
    // Compared with the host's own conversion of 2.9, so the reader must round the way the host
    // does.
    EXPECT_EQ(*vyx::value_to_optional_int64(&v), VYX_AsInt64(&v));
    VYX_SetInt64(L, &v, int64_t{1} << 40);
    // The low 32 bits of 1 << 40 are all zero, so narrowing to int would give 0 here and false in
    // the next check.
    EXPECT_EQ(vyx::value_to_optional_int64(&v), int64_t{1} << 40);
    EXPECT_EQ(vyx::value_to_optional_bool(&v), true);
    VYX_SetString(L, &v, "true");
    EXPECT_FALSE(vyx::value_to_optional_bool(&v).has_value());
    EXPECT_FALSE(vyx::value_to_optional_int64(&v).has_value());
}

TEST_F(ValueReaders, BytesOfEachTextType) {
    VYX_SetBin(L, &v, "\x00\xFF", 2);
    // The explicit length is needed because the first byte is zero and would end the literal at
    // once.
    EXPECT_EQ(vyx::value_to_bytes(&v), std::string("\x00\xFF", 2));
    VYX_SetString(L, &v, "abc");
    EXPECT_EQ(vyx::value_to_bytes(&v), "abc");
    VYX_SetWString(L, &v, u"\u4E2D\u6587");
    EXPECT_EQ(vyx::value_to_bytes(&v), "\xD6\xD0\xCE\xC4");
    VYX_SetStringBlock(L, &v, "key", 3);
    EXPECT_EQ(vyx::value_to_bytes(&v), "key");
    VYX_ForceTable(L, &v, 4);
    EXPECT_EQ(vyx::value_to_bytes(&v), "");
    VYX_SetInt(L, &v, 5);
    EXPECT_EQ(vyx::value_to_bytes(&v), "");
    EXPECT_EQ(vyx::value_to_bytes(nullptr), "");
}

TEST_F(ValueReaders, StoredLengthWordRules) {
    const char text[] = "ab\0cd";
    TObject counted = borrowed(VT_STRING, text, 6);  // length word counts the terminator
    EXPECT_EQ(vyx::value_to_bytes(&counted), std::string("ab\0cd", 5));
    TObject measured = borrowed(VT_STRING, text, 0);  // 0: up to the terminator
    EXPECT_EQ(vyx::value_to_bytes(&measured), "ab");
    TObject null_text = borrowed(VT_STRING, nullptr, 0);
    EXPECT_EQ(vyx::value_to_bytes(&null_text), "");
    // For a binary a stored 0 means no bytes, not "measure", even though the pointer leads to
    // "ab".
    TObject empty_bin = borrowed(VT_BINARY, text, 0);
    EXPECT_EQ(vyx::value_to_bytes(&empty_bin), "");
    EXPECT_EQ(vyx::value_to_wide(&empty_bin), u"");

    const char16_t wide[] = u"xy\0z";
    // Wide lengths count units, terminator included: 5 stands for x, y, zero, z and the final
    // zero.
    TObject wide_counted = borrowed(VT_WSTRING, wide, 5);
    EXPECT_EQ(vyx::value_to_wide(&wide_counted), std::u16string(u"xy\0z", 4));
    TObject wide_measured = borrowed(VT_WSTRING, wide, -1);
    EXPECT_EQ(vyx::value_to_wide(&wide_measured), u"xy");
    EXPECT_EQ(vyx::wide_value_to_mbcs(&wide_measured), "xy");
    TObject wide_null = borrowed(VT_WSTRING, nullptr, 0);
    EXPECT_EQ(vyx::value_to_bytes(&wide_null), "");
}

TEST_F(ValueReaders, WideForms) {
    VYX_SetString(L, &v, "\xD6\xD0");
    EXPECT_EQ(vyx::value_to_wide(&v), u"\u4E2D");
    EXPECT_EQ(vyx::string_value_to_wide(&v), u"\u4E2D");
    EXPECT_EQ(vyx::wide_value_to_mbcs(&v), "");  // not a wide string
    VYX_SetBin(L, &v, "\xCE\xC4", 2);
    EXPECT_EQ(vyx::value_to_wide(&v), u"\u6587");
    EXPECT_EQ(vyx::string_value_to_wide(&v), u"\u6587");
    VYX_SetStringBlock(L, &v, "k", 1);
    EXPECT_EQ(vyx::value_to_wide(&v), u"k");
    EXPECT_EQ(vyx::string_value_to_wide(&v), u"");  // only narrow strings and binaries
    VYX_SetWString(L, &v, u"w\u00E9");
    EXPECT_EQ(vyx::value_to_wide(&v), u"w\u00E9");
    // U+00E9 takes two bytes in GB18030, A8 A6, so two units become three bytes.
    EXPECT_EQ(vyx::wide_value_to_mbcs(&v), "w\xA8\xA6");
    EXPECT_EQ(vyx::string_value_to_wide(&v), u"");
    VYX_SetInt(L, &v, 7);
    EXPECT_EQ(vyx::value_to_wide(&v), u"");
    EXPECT_EQ(vyx::wide_value_to_mbcs(&v), "");
    EXPECT_EQ(vyx::string_value_to_wide(&v), u"");
}

}  // namespace
