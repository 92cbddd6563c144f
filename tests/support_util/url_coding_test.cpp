/*
 * Pins the exact output of URL encoding and decoding on literal inputs, so a change in which bytes
 * are escaped shows up as a string mismatch. Encoding cases cover the flag bits, the byte count,
 * the extra reserved sets and the path form; decoding cases cover counts and broken escapes.
 * Non-ASCII text appears as GB18030 bytes such as D6 D0, and as the UTF-8 escapes %E4%B8%AD where
 * conversion applies.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/url_coding.h"

namespace {

// Bit 1 writes a space as '+' and so must escape a literal '+' as %2B, or the two could not be
// told apart. Bit 2 escapes '%' as %25; without it an existing %41 passes through unchanged.
TEST(UrlEncode, FlagsDecidePlusAndPercent) {
    const char* text = "a b+c%41";
    EXPECT_EQ(vyx::url_encode(text, 0, "", nullptr, 0, false), "a%20b+c%41");
    EXPECT_EQ(vyx::url_encode(text, 0, "", nullptr, 1, false), "a+b%2Bc%41");
    EXPECT_EQ(vyx::url_encode(text, 0, "", nullptr, 3, false), "a+b%2Bc%2541");
    EXPECT_EQ(vyx::url_encode(text, 0, "", nullptr, 4, false), "a%20b+c%41");  // other bits: no effect
}

TEST(UrlEncode, BytesAndSets) {
    EXPECT_EQ(vyx::url_encode("\xE9", 0, "", nullptr, 0, false), "%E9");
    EXPECT_EQ(vyx::url_encode("\xD6\xD0", 0, "", nullptr, 0, true), "%E4%B8%AD");
    // The count of 3 carries the zero byte through as %00. A count of 0 measures up to the
    // terminator, and a negative count gives empty text.
    EXPECT_EQ(vyx::url_encode("a\0b", 3, "", nullptr, 0, false), "a%00b");
    EXPECT_EQ(vyx::url_encode("a=b&c", 0, "=", "&", 0, false), "a%3Db%26c");
    EXPECT_EQ(vyx::url_encode("%4", 0, "", nullptr, 0, false), "%4");  // '%' itself is not reserved
    EXPECT_EQ(vyx::url_encode("%4g", 0, "", nullptr, 2, false), "%254g");
    EXPECT_EQ(vyx::url_encode("", 0, "", nullptr, 0, false), "");
    EXPECT_EQ(vyx::url_encode(nullptr, 0, "", nullptr, 0, false), "");
    EXPECT_EQ(vyx::url_encode("abc", -1, "", nullptr, 0, false), "");
}

TEST(UrlEncode, Path) {
    // The leading slash is added when absent and not doubled when present; slashes inside the path
    // are left alone.
    EXPECT_EQ(vyx::url_encode_path("a/b c/", nullptr), "/a/b%20c/");
    EXPECT_EQ(vyx::url_encode_path("/a", nullptr), "/a");
    EXPECT_EQ(vyx::url_encode_path("a//b", nullptr), "/a//b");
    EXPECT_EQ(vyx::url_encode_path("", nullptr), "/");
    EXPECT_EQ(vyx::url_encode_path(nullptr, nullptr), "/");
    EXPECT_EQ(vyx::url_encode_path("/", nullptr), "/");
    EXPECT_EQ(vyx::url_encode_path("x?y+#", nullptr), "/x%3Fy%2B%23");
    // The second argument names extra characters to escape, so 'a' becomes %61.
    EXPECT_EQ(vyx::url_encode_path("\xD6\xD0/a", "a"), "/%E4%B8%AD/%61");
}

TEST(UrlEncode, NamedForms) {
    EXPECT_EQ(vyx::url_encode_uri("a#b", 0, nullptr), "a%23b");
    EXPECT_EQ(vyx::url_encode_uri("a/b?c=d", 0, nullptr), "a/b?c=d");
    EXPECT_EQ(vyx::url_encode_component("a/b?c=d", 0, nullptr), "a%2Fb%3Fc%3Dd");
    EXPECT_EQ(vyx::url_encode_strict("a b~%41", 0, nullptr, false), "a+b%7E%2541");
    EXPECT_EQ(vyx::form_encode("a b~", 0), "a+b%7E");
    EXPECT_EQ(vyx::form_encode("@!$'()*-._,\xD6\xD0", 0), "@!$'()*-._%2C%E4%B8%AD");
}

TEST(UrlDecode, Forms) {
    // The text ends inside the second escape, so "%2" is copied as it stands.
    EXPECT_EQ(vyx::url_decode("%41%2", 5, 0, false), "A%2");
    EXPECT_EQ(vyx::url_decode("%41", 0, 0, false), "");  // no measuring
    EXPECT_EQ(vyx::url_decode("%zz+", 4, 0, false), "%zz+");
    EXPECT_EQ(vyx::url_decode_form("a+b", 3, false), "a b");
    EXPECT_EQ(vyx::url_decode_plain("%E4%B8%AD+", 10), "\xD6\xD0+");
    EXPECT_EQ(vyx::url_decode("%00x", 4, 0, false), std::string("\0x", 2));
}

TEST(UrlUnescape, WellFormedAndMalformed) {
    EXPECT_EQ(vyx::url_unescape("100%%", 0), "100%");
    // The text is converted before decoding, so escaped bytes come out as they are.
    EXPECT_EQ(vyx::url_unescape("\xE4\xB8\xAD+%41%e4", 0), "\xD6\xD0 A\xE4");
    // Unlike url_decode, which copies a broken escape through, one malformed escape here empties
    // the whole result.
    EXPECT_EQ(vyx::url_unescape("abc%", 0), "");
    EXPECT_EQ(vyx::url_unescape("abc%4", 0), "");
    EXPECT_EQ(vyx::url_unescape("a%zzb", 0), "");  // not hexadecimal: malformed, no garbage byte
}

TEST(UrlHex, Helpers) {
    EXPECT_TRUE(vyx::char_is_hex('f'));
    EXPECT_FALSE(vyx::char_is_hex('g'));
    EXPECT_EQ(vyx::hex_digit_value('B'), 11);
    EXPECT_EQ(vyx::hex_digit_char(12), 'C');
    EXPECT_EQ(vyx::hex_pair_value('e', '9'), 0xE9);
    EXPECT_TRUE(vyx::url_char_is_reserved('+', "", true, false));
    EXPECT_TRUE(vyx::url_char_is_reserved('%', "", false, true));
    // A zero byte must not match the set's own terminator, as a plain strchr search would.
    EXPECT_FALSE(vyx::url_char_is_reserved('\0', "abc", false, false));
    EXPECT_TRUE(vyx::url_char_is_reserved('b', "abc", false, false));
}

}  // namespace
