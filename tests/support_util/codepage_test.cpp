/*
 * Checks the conversions between UTF-16, UTF-8 and the GB18030 multibyte text, mostly against
 * fixed byte sequences. The main rule to know is the meaning of length 0: the conversions from
 * wide to multibyte and back, and those between UTF-8 and multibyte, measure up to the terminator,
 * while those between wide and UTF-8 take it as empty text. Input that does not convert is
 * replaced, by "?" in multibyte output and by U+FFFD in Unicode output. The last two tests cover a
 * round trip over most of the BMP and use from several threads.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "util/codepage.h"

namespace {

// Takes unsigned values because a byte such as 0xD6 would be a narrowing error in a list of signed
// char.
std::string bytes(std::initializer_list<unsigned char> b) { return std::string(b.begin(), b.end()); }

TEST(CodePage, WideToMbcsMeasuresAtZeroLength) {
    const char16_t text[] = {0x4E2D, 0x6587, 0};
    EXPECT_EQ(vyx::wide_to_mbcs(text, 0), bytes({0xD6, 0xD0, 0xCE, 0xC4}));
    EXPECT_EQ(vyx::wide_to_mbcs(text, 1), bytes({0xD6, 0xD0}));
}

TEST(CodePage, WideToMbcsUsesFourByteFormsAndReplacesLoneSurrogates) {
    const char16_t e_acute[] = {0x00E9, 0x00E0, 0};  // one in the two-byte table, one not
    EXPECT_EQ(vyx::wide_to_mbcs(e_acute, 0), bytes({0xA8, 0xA6, 0xA8, 0xA4}));
    const char16_t copyright[] = {0x00A9, 0};
    EXPECT_EQ(vyx::wide_to_mbcs(copyright, 0), bytes({0x81, 0x30, 0x84, 0x38}));
    const char16_t emoji[] = {0xD83D, 0xDE00, 0};  // U+1F600
    EXPECT_EQ(vyx::wide_to_mbcs(emoji, 0), bytes({0x94, 0x39, 0xFC, 0x36}));
    const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
    EXPECT_EQ(vyx::wide_to_mbcs(lone, 0), "a?b?");
    // There is no terminator, so the length must be given. The high surrogate is the last unit and
    // has no partner to read.
    const char16_t trailing_high[] = {u'a', 0xD83D};
    EXPECT_EQ(vyx::wide_to_mbcs(trailing_high, 2), "a?");
}

TEST(CodePage, MbcsToWide) {
    EXPECT_EQ(vyx::mbcs_to_wide(nullptr, 0), u"");
    EXPECT_EQ(vyx::mbcs_to_wide("\xD6\xD0\xCE\xC4", 0), u"\u4E2D\u6587");
    // Explicit lengths convert embedded zero bytes too.
    EXPECT_EQ(vyx::mbcs_to_wide("a\0b", 3), std::u16string(u"a\0b", 3));
    // A byte that starts no valid sequence becomes U+FFFD and conversion goes on.
    EXPECT_EQ(vyx::mbcs_to_wide("a\xFF" "b", 0), u"a\uFFFDb");
    EXPECT_EQ(vyx::mbcs_to_wide("a\x81", 0), u"a\uFFFD");
}

TEST(CodePage, Utf8AndWide) {
    const char16_t text[] = {u'x', 0};
    EXPECT_EQ(vyx::wide_to_utf8(text, 0), "");  // 0 is an empty text here, not "measure"
    EXPECT_EQ(vyx::utf8_to_wide("x", 0), u"");
    EXPECT_EQ(vyx::wide_string_to_utf8(u"\u4E2D\U0001F600"), "\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(vyx::utf8_string_to_wide("\xE4\xB8\xAD\xF0\x9F\x98\x80"), u"\u4E2D\U0001F600");
    const char16_t lone[] = {0xDC00};
    EXPECT_EQ(vyx::wide_to_utf8(lone, 1), "\xEF\xBF\xBD");
    // Ill-formed UTF-8: one U+FFFD per maximal ill-formed subsequence.
    EXPECT_EQ(vyx::utf8_string_to_wide("a\xE4\xB8" "b\xC0\xAF"), u"a\uFFFDb\uFFFD\uFFFD");
    EXPECT_EQ(vyx::utf8_string_to_wide("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
}

TEST(CodePage, Utf8AndMbcs) {
    EXPECT_EQ(vyx::utf8_string_to_mbcs("\xE4\xB8\xAD"), bytes({0xD6, 0xD0}));
    EXPECT_EQ(vyx::utf8_string_to_mbcs(""), "");
    EXPECT_EQ(vyx::mbcs_string_to_utf8(bytes({0xD6, 0xD0, 'A'})), "\xE4\xB8\xAD" "A");
    EXPECT_EQ(vyx::utf8_to_mbcs(nullptr, 3), "");
    EXPECT_EQ(vyx::utf8_to_mbcs("\xE4\xB8\xAD", 0), bytes({0xD6, 0xD0}));
    EXPECT_EQ(vyx::mbcs_to_utf8("\xD6\xD0", 0), "\xE4\xB8\xAD");
    // Conversion to the same encoding passes bytes through, embedded zeros included. The next line
    // shows that even a cut-short UTF-8 form is left alone.
    EXPECT_EQ(vyx::mbcs_string_to_mbcs(std::string("a\0b", 3)), std::string("a\0b", 3));
    EXPECT_EQ(vyx::utf8_string_to_utf8("\xE4"), "\xE4");
}

// A negative length, or a null pointer with a positive length, gives an empty result and no error.
TEST(CodePage, BadLengthsGiveEmptyResults) {
    const char16_t text[] = {u'x', 0};
    EXPECT_EQ(vyx::wide_to_mbcs(text, -1), "");
    EXPECT_EQ(vyx::wide_to_mbcs(nullptr, 4), "");
    EXPECT_EQ(vyx::mbcs_to_wide("x", -1), u"");
    EXPECT_EQ(vyx::wide_to_utf8(nullptr, 4), "");
    EXPECT_EQ(vyx::utf8_to_wide("x", -5), u"");
}

TEST(CodePage, RoundTripsEveryBmpCharacterOutsideThePrivateUseArea) {
    // A few private-use code points have no GB18030 form any more; they become "?".
    std::u16string all;
    // Leaves out D800 to F8FF, the surrogates and the private use area in one range. That is 8448
    // of 65535 values, so 57087 characters are converted in one call.
    for (char32_t c = 1; c < 0x10000; ++c)
        if (c < 0xD800 || c > 0xF8FF) all.push_back(static_cast<char16_t>(c));
    const std::string mbcs = vyx::wide_to_mbcs(all.data(), static_cast<int32_t>(all.size()));
    EXPECT_EQ(vyx::mbcs_to_wide(mbcs.data(), static_cast<int32_t>(mbcs.size())), all);
}

TEST(CodePage, ThreadsConvertIndependently) {
    const std::u16string text = u"\u4E2D\u6587 text \U0001F600";
    const std::string expected = vyx::wide_to_mbcs(text.data(), static_cast<int32_t>(text.size()));
    std::vector<std::thread> threads;
    // One slot per thread, so the counters need no lock. They are read only after all threads have
    // been joined.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                const std::string m = vyx::wide_to_mbcs(text.data(), static_cast<int32_t>(text.size()));
                if (m != expected || vyx::mbcs_string_to_utf8(m) != vyx::wide_string_to_utf8(text))
                    ++failures[t];
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
