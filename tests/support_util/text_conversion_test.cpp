// The text converter shared by the host kernel and the support library: each policy for input
// that does not convert, over every pair of encodings that can meet such input.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "codepage/text_conversion.h"

namespace {

using vyx::codepage::BadInputPolicy;
using vyx::codepage::Encoding;
using vyx::codepage::kFailOnBadInput;
using vyx::codepage::kQuestionMarkForBadInput;
using vyx::codepage::kReplacementCharacterForBadInput;

std::string bytes(std::initializer_list<unsigned char> b) { return std::string(b.begin(), b.end()); }

// Gives the units in the machine's own byte order, two bytes each, which is the form the byte
// converter takes for UTF-16.
std::string utf16_bytes(const std::u16string& units) {
    return std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2);
}

const char* name(Encoding e) {
    switch (e) {
    case Encoding::gb18030: return "gb18030";
    case Encoding::utf8: return "utf8";
    case Encoding::utf16: return "utf16";
    }
    // Reached only by a value outside the enumerators; it keeps the function defined for such a
    // value.
    return "?";
}

// One input with its expected output under each policy. A row whose input converts fully has the
// same text in all three result fields.
struct Case {
    Encoding from;
    Encoding to;
    std::string in;
    std::optional<std::string> fail;      // result under kFailOnBadInput (nullopt: the conversion fails)
    std::string question_mark;            // under kQuestionMarkForBadInput
    std::string replacement_character;    // under kReplacementCharacterForBadInput
};

// U+FFFD in the two byte encodings: three bytes in UTF-8 and a four-byte form in GB18030.
const std::string kFffdUtf8 = "\xEF\xBF\xBD";
const std::string kFffdGb = bytes({0x84, 0x31, 0xA4, 0x37});

// After a bad piece, reading resumes with the next byte or unit, which may be valid by itself. In
// 81 30 the four-byte form is cut short: 81 is replaced, then 30 is read again as the digit 0,
// giving "?0". In DBFF DBFF DC00 the first unit is alone, and the other two form U+10FC00.
std::vector<Case> cases() {
    // The number of replacements depends on how far a form was valid. E4 B8 is a good start that
    // breaks off, so it gives one. F4 90 80 80 gives four, since 90 may not follow F4 and each
    // remaining byte then stands alone. The three bytes "a\0b" read as UTF-16 are one complete
    // unit and one odd byte, which counts as a single bad piece.
    return {
        // A byte that starts no GB18030 sequence; each byte of a cut-short form counts on its own.
        {Encoding::gb18030, Encoding::utf16, "a\xFF" "b", std::nullopt, utf16_bytes(u"a?b"), utf16_bytes(u"a\uFFFDb")},
        {Encoding::gb18030, Encoding::utf8, "\xD6\xD0\x81", std::nullopt, "\xE4\xB8\xAD?", "\xE4\xB8\xAD" + kFffdUtf8},
        {Encoding::gb18030, Encoding::utf8, "\x81\x30", std::nullopt, "?0", kFffdUtf8 + "0"},
        {Encoding::gb18030, Encoding::gb18030, "a\xFF", std::nullopt, "a?", "a" + kFffdGb},
        {Encoding::gb18030, Encoding::utf8, "\xD6\xD0" "a", "\xE4\xB8\xAD" "a", "\xE4\xB8\xAD" "a", "\xE4\xB8\xAD" "a"},
        // Lone surrogates, a character GB18030 has no form for, an odd last byte.
        {Encoding::utf16, Encoding::gb18030, utf16_bytes(u"a\xD800" "b"), std::nullopt, "a?b", "a" + kFffdGb + "b"},
        {Encoding::utf16, Encoding::gb18030, utf16_bytes(u"\uE78D"), std::nullopt, "?", kFffdGb},
        {Encoding::utf16, Encoding::gb18030, utf16_bytes(u"\U0001F600"), bytes({0x94, 0x39, 0xFC, 0x36}),
         bytes({0x94, 0x39, 0xFC, 0x36}), bytes({0x94, 0x39, 0xFC, 0x36})},
        {Encoding::utf16, Encoding::utf8, utf16_bytes(u"\xDC00x\xD83D"), std::nullopt, "?x?",
         kFffdUtf8 + "x" + kFffdUtf8},
        {Encoding::utf16, Encoding::utf8, std::string("a\0b", 3), std::nullopt, "a?", "a" + kFffdUtf8},
        {Encoding::utf16, Encoding::utf16, utf16_bytes(u"\xDBFF\xDBFF\xDC00"), std::nullopt,
         utf16_bytes(u"?\U0010FC00"), utf16_bytes(u"\uFFFD\U0010FC00")},
        // One piece per maximal ill-formed UTF-8 subsequence: a cut-short form, an overlong form,
        // an encoded surrogate, a code point above U+10FFFF.
        {Encoding::utf8, Encoding::utf16, "a\xE4\xB8" "b\xC0\xAF", std::nullopt, utf16_bytes(u"a?b??"),
         utf16_bytes(u"a\uFFFDb\uFFFD\uFFFD")},
        {Encoding::utf8, Encoding::gb18030, "\xED\xA0\x80", std::nullopt, "???", kFffdGb + kFffdGb + kFffdGb},
        {Encoding::utf8, Encoding::gb18030, "\xEE\x9E\x8D", std::nullopt, "?", kFffdGb},  // U+E78D
        {Encoding::utf8, Encoding::utf8, "\xF4\x90\x80\x80", std::nullopt, "????",
         kFffdUtf8 + kFffdUtf8 + kFffdUtf8 + kFffdUtf8},
        {Encoding::utf8, Encoding::gb18030, "\xE4\xB8\xAD", bytes({0xD6, 0xD0}), bytes({0xD6, 0xD0}),
         bytes({0xD6, 0xD0})},
    };
}

// Runs each row under all three policies and checks both the return value and the text. Only the
// fail policy may return false, and only for rows that hold nullopt.
TEST(TextConversion, PoliciesForInputThatDoesNotConvert) {
    const std::pair<BadInputPolicy, const char*> policies[] = {
        {kFailOnBadInput, "fail"},
        {kQuestionMarkForBadInput, "question mark"},
        {kReplacementCharacterForBadInput, "U+FFFD"},
    };
    for (const Case& c : cases()) {
        // The order must match that of policies, because p indexes both arrays.
        const std::optional<std::string> expected[] = {c.fail, c.question_mark, c.replacement_character};
        for (int p = 0; p < 3; ++p) {
            // Names the row and policy in a failure message, which the loop would otherwise leave
            // unclear.
            SCOPED_TRACE(std::string(name(c.from)) + " -> " + name(c.to) + ", " + policies[p].second + ", input " +
                         ::testing::PrintToString(c.in));
            // Old content must not survive: a failed conversion has to leave out empty, which
            // value_or expresses below.
            std::string out = "stale";
            const bool ok = vyx::codepage::convert(c.from, c.to, c.in.data(), c.in.size(), out, policies[p].first);
            ASSERT_EQ(ok, expected[p].has_value());
            EXPECT_EQ(out, expected[p].value_or(""));
        }
    }
}

// The wide forms give what the byte form gives, as UTF-16 units.
TEST(TextConversion, WideFormsAgreeWithTheByteForm) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(std::string(name(c.from)) + " -> " + name(c.to) + ", input " + ::testing::PrintToString(c.in));
        // Rows that target UTF-16 go through the wide output form, with U+FFFD as the replacement.
        if (c.to == Encoding::utf16) {
            std::u16string wide;
            ASSERT_TRUE(vyx::codepage::convert_to_utf16(c.from, c.in.data(), c.in.size(), wide,
                                                        kReplacementCharacterForBadInput));
            EXPECT_EQ(utf16_bytes(wide), c.replacement_character);
        }
        // An input with an odd number of bytes cannot be expressed as whole units, so such rows
        // are left to the byte form.
        if (c.from == Encoding::utf16 && c.in.size() % 2 == 0) {
            std::u16string units(c.in.size() / 2, u'\0');
            // Copied because the bytes of a std::string need not be aligned for char16_t.
            std::memcpy(units.data(), c.in.data(), c.in.size());
            std::string out;
            // This direction uses the question mark policy, so the two halves of the test cover
            // different replacements.
            ASSERT_TRUE(vyx::codepage::convert_from_utf16(c.to, units.data(), units.size(), out,
                                                          kQuestionMarkForBadInput));
            EXPECT_EQ(out, c.question_mark);
        }
    }
}

// A null pointer is valid input when the length is 0 and gives an empty success, even under the
// fail policy. With a positive length it fails under a replacing policy too, since there are no
// bytes to replace, and the wide output is emptied.
TEST(TextConversion, EmptyAndMissingInput) {
    std::string out = "stale";
    EXPECT_TRUE(vyx::codepage::convert(Encoding::gb18030, Encoding::utf8, nullptr, 0, out, kFailOnBadInput));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(vyx::codepage::convert(Encoding::utf8, Encoding::utf16, nullptr, 3, out, kQuestionMarkForBadInput));
    std::u16string wide = u"stale";
    EXPECT_FALSE(vyx::codepage::convert_to_utf16(Encoding::gb18030, nullptr, 2, wide, kQuestionMarkForBadInput));
    EXPECT_EQ(wide, u"");
}

}  // namespace
