// The name matcher of fs_glob against the pattern library it replaced: the same answer for
// every pattern and name of a generated table (sets, ranges, escapes, stars, '?', case and
// non-ASCII letters), and time that grows with the name rather than exponentially with the
// number of stars.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <Poco/Exception.h>
#include <Poco/Glob.h>

#include "paths/glob_pattern.h"

namespace {

using vyx::os::paths::GlobPattern;

// What the library answers: 1 or 0, or -1 when it rejects the pattern while matching.
int library_match(const std::string& pattern, const std::string& name) {
    try {
        Poco::Glob glob(pattern, Poco::Glob::GLOB_CASELESS);
        return glob.match(name) ? 1 : 0;
    } catch (const Poco::SyntaxException&) {
        return -1;
    }
}

const std::vector<std::string> kLetters = {"a", "b", "A", "z", ".", "-", "!", "]", "\xc3\xa9", "\xc3\x89"};

std::string pick(std::mt19937& rng, const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
}

// One item of a set: a character or a range; a bare "-" comes only inside a range, where the
// library would otherwise read it as a range with the next item. A range never ends in ']' or '\': there the
// library decides where the set ends by whether an earlier item matched, which no pattern of
// ours relies on.
std::string set_item(std::mt19937& rng) {
    static const std::vector<std::string> chars = {"a", "b", "z", "A", "Z", "!", "\xc3\xa9", "\xc3\x89",
                                                  "\\]", "\\\\", "\\-"};
    std::string item = pick(rng, chars);
    if (rng() % 3 == 0) {
        const std::string last = pick(rng, chars);
        item.append("-").append(last[0] == '\\' ? "z" : last);
    }
    return item;
}

struct GeneratedPattern {
    std::string text;
    bool well_formed = true;  // every set closed, no lone escape at the end
};

GeneratedPattern random_pattern(std::mt19937& rng) {
    GeneratedPattern g;
    std::string& p = g.text;
    const int tokens = static_cast<int>(rng() % 7);
    for (int i = 0; i < tokens; ++i) {
        switch (rng() % 8) {
            case 0: p += "*"; break;
            case 1: p += "**"; break;
            case 2: p += "?"; break;
            case 3: p.append("\\").append(pick(rng, {"a", "*", "?", "[", "\\", "]"})); break;
            case 4: {
                p += rng() % 3 == 0 ? "[!" : "[";
                const int items = static_cast<int>(rng() % 4);
                for (int k = 0; k < items; ++k) p += set_item(rng);
                if (rng() % 10 != 0) {
                    p += "]";
                    break;
                }
                g.well_formed = false;  // now and then a set without its end, ending the pattern
                return g;
            }
            default: p += pick(rng, kLetters); break;
        }
    }
    if (rng() % 20 == 0) {
        p += "\\";  // a lone escape at the end
        g.well_formed = false;
    }
    return g;
}

std::string random_name(std::mt19937& rng) {
    static const std::vector<std::string> chars = {"a", "b", "A", "B", "z", ".", "-", "]", "[", "*", "?",
                                                  "\\", "!", "\xc3\xa9", "\xc3\x89"};
    std::string s;
    const int n = static_cast<int>(rng() % 8);
    for (int i = 0; i < n; ++i) s += pick(rng, chars);
    return s;
}

// A malformed pattern (a set without its end, a lone escape at the end) matches nothing. The
// library rejects such a pattern for some names and not for others, and a rejection ended the
// listing of the whole folder, so what it found depended on the order of the folder's entries.
TEST(GlobPattern, AnswersAsTheLibraryOnAGeneratedTable) {
    std::mt19937 rng(24);
    int compared = 0, matched = 0, malformed = 0;
    for (int i = 0; i < 4000; ++i) {
        const GeneratedPattern pattern = random_pattern(rng);
        const GlobPattern compiled(pattern.text);
        for (int j = 0; j < 25; ++j) {
            const std::string name = random_name(rng);
            const bool ours = compiled.matches(name);
            if (!pattern.well_formed) {
                ++malformed;
                ASSERT_FALSE(ours) << "pattern '" << pattern.text << "' name '" << name << "'";
                continue;
            }
            ASSERT_EQ(ours, library_match(pattern.text, name) == 1)
                << "pattern '" << pattern.text << "' name '" << name << "'";
            ++compared;
            matched += ours;
        }
    }
    EXPECT_GT(malformed, 1000);
    EXPECT_GT(compared, 50000);
    EXPECT_GT(matched, 5000);
}

TEST(GlobPattern, SetsEscapesAndCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"W[!3].BIN", "w4.bin", true},  {"W[!3].BIN", "w3.bin", false}, {"[a-c]x", "Bx", true},
        {"[]", "]", false},             {"[!]", "q", true},             {"[]]", "]", false},
        {"a\\]", "a]", true},           {"\\*", "*", true},             {"\\*", "a", false},
        {"[\\]]", "]", true},           {"[ab", "a", false},            {"a\\", "a", false},
        {"*", "", true},                {"?", "", false},               {"*.txt", ".txt", true},
        {"\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\x89", true},
        // A byte that is not UTF-8 matches itself and no other such byte.
        {"a\xff", "A\xff", true},       {"a\xff", "a\xfe", false},       {"a?", "a\xfe", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlobPattern(c.pattern).matches(c.name), c.matches) << c.pattern << " / " << c.name;
}

// The library takes about a second for 6 stars here and over a minute for 10.
TEST(GlobPattern, ManyStarsTakeTimeLinearInTheName) {
    const std::string forty(40, 'a');
    std::string pattern;
    for (int i = 0; i < 24; ++i) pattern += "*a";
    pattern += "*b";
    const std::string long_name(100000, 'a');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(GlobPattern(pattern).matches(forty));
    EXPECT_TRUE(GlobPattern(pattern.substr(0, pattern.size() - 1)).matches(forty));
    EXPECT_FALSE(GlobPattern("*a*a*a*a*a*a*a*a*a*a*a*a*b").matches(long_name));
    EXPECT_TRUE(GlobPattern("*a*a*a*a*a*a*a*a*a*a*a*a").matches(long_name));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
