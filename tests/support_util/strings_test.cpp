/*
 * Checks the byte-string helpers for trimming, unescaping, ASCII case and searching without regard
 * to case. Null input gives an empty string or a null pointer. Unescaping must respect two-byte
 * characters, whose second byte can equal a backslash.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/strings.h"

namespace {

TEST(Trim, CStringFlags) {
    EXPECT_EQ(vyx::trim_cstr("  a b \t", true, true), "a b");
    EXPECT_EQ(vyx::trim_cstr("  a b \t", true, false), "a b \t");
    EXPECT_EQ(vyx::trim_cstr("  a b \t", false, true), "  a b");
    EXPECT_EQ(vyx::trim_cstr(" \t\n\v\f\r", true, true), "");
    EXPECT_EQ(vyx::trim_cstr(nullptr, true, true), "");
}

TEST(Trim, StringForms) {
    // The form feed at the end is removed, but A0 stops the trimming there, so the space before it
    // stays.
    std::string s = "\r\n x \xA0\f";
    vyx::trim_inplace(s);
    EXPECT_EQ(s, "x \xA0");  // bytes of 0x80 and above are never white space
    EXPECT_EQ(vyx::trim_left_copy("  a  "), "a  ");
    EXPECT_EQ(vyx::trim_right_copy("  a  "), "  a");
    EXPECT_EQ(vyx::trim_copy("   "), "");
}

TEST(Unescape, Table) {
    struct Case {
        std::string in, out;
    };
    // The scan takes a lead byte and its second byte together: in 81 5C 6E the 5C belongs to the
    // character, while in B0 A1 5C 6E it comes after a complete one and forms a newline with the
    // n. A backslash before an unknown letter, or at the end, is dropped.
    const Case cases[] = {
        {"a\\tb", "a\tb"},
        {"x\\q", "xq"},
        {"abc\\", "abc"},
        {"\\\"\\'\\\\\\n\\r", "\"'\\\n\r"},
        {"a\\0b", std::string("a\0b", 3)},
        {"\x81\x5C\x6E", "\x81\x5C\x6E"},          // second byte 0x5C is not a backslash
        {"\xB0\xA1\x5C\x6E", "\xB0\xA1\x0A"},      // character, then backslash and n
        {"\\\x81\x5C\x6E", "\x81\x5C\x6E"},        // an escaped character keeps its second byte
        {"\x81", "\x81"},                          // lead byte at the end
        {"\x81\x20\\n", "\x81\x20\n"},             // 0x20 is no second byte
    };
    for (const Case& c : cases) EXPECT_EQ(vyx::unescape_backslashes(c.in.c_str()), c.out) << c.in;
    EXPECT_EQ(vyx::unescape_backslashes(nullptr), "");
}

TEST(AsciiCase, StopsAtFirstZeroByte) {
    // The result keeps all 3 bytes, but the b after the zero byte is not changed to upper case.
    EXPECT_EQ(vyx::upper_copy("a\0b", 3), std::string("A\0b", 3));
    EXPECT_EQ(vyx::lower_copy("AbC\xC4", 4), "abc\xC4");
    EXPECT_EQ(vyx::upper_copy("abc", 0), "");
    EXPECT_EQ(vyx::upper_copy(nullptr, 3), "");
    EXPECT_EQ(vyx::string_from_bytes("a\0b", 3), std::string("a\0b", 3));
    EXPECT_EQ(vyx::string_from_bytes("ab", 0), "");
}

TEST(FindNoCase, Narrow) {
    const char* hay = "Hello World";
    // The result points into the searched text itself. An empty search text counts as not found.
    EXPECT_EQ(vyx::find_nocase(hay, "WORLD"), hay + 6);
    EXPECT_EQ(vyx::find_nocase(hay, ""), nullptr);
    EXPECT_EQ(vyx::find_nocase(hay, "worlds"), nullptr);
    EXPECT_EQ(vyx::find_nocase("ab", "abc"), nullptr);
    EXPECT_EQ(vyx::find_nocase(nullptr, "a"), nullptr);
}

TEST(FindNoCase, Wide) {
    const char16_t* hay = u"Stra\u00DFe \u00E9T\u00C9";
    // The match starts at unit 7, after the six letters and the space. Accented letters match
    // across case here as well.
    EXPECT_EQ(vyx::find_nocase_wide(hay, u"\u00C9t\u00E9"), hay + 7);
    EXPECT_EQ(vyx::find_nocase_wide(hay, u"STRA"), hay);
    EXPECT_EQ(vyx::find_nocase_wide(hay, u""), nullptr);
    EXPECT_EQ(vyx::find_nocase_wide(hay, u"x"), nullptr);
}

}  // namespace
