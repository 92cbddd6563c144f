// Formats read once and kept, against fmt's own formatting of the same arguments (the general
// path): for every format and value list, a kept reading either writes exactly fmt's bytes or,
// where fmt reports an error, declines with the buffer untouched, so that the general path
// writes the error text. The cache that keeps readings is shared by threads and bounded.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "format/prepared_format.h"
#include "format/direct_format.h"
#include "format_reference.h"

namespace vyx::text {
namespace {

using Fill = std::function<void(Values&)>;

// One value of every kind a field meets.
std::vector<Fill> every_kind() {
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    return {
        [](Values& v) { v.i(-12); },
        [](Values& v) { v.i(255); },
        [](Values& v) { v.l(-1234567890123); },
        [](Values& v) { v.r(2.345); },
        [](Values& v) { v.r(1.005); },
        [](Values& v) { v.r(4.35); },  // the host rounds 4.35 to one decimal as 4.4
        [](Values& v) { v.r(-0.0); },
        [](Values& v) { v.r(45000.75); },      // a date serial
        [](Values& v) { v.r(-700000.0); },     // no calendar date
        [=](Values& v) { v.r(nan); },
        [=](Values& v) { v.r(-inf); },
        [](Values& v) { v.b(true); },
        [](Values& v) { v.s("client"); },
        [](Values& v) { v.s("\xd6\xd0\xce\xc4"); },  // two double-byte characters
        [](Values& v) { v.s(""); },
        [](Values& v) { v.block("key"); },
        [](Values& v) { v.table(); },  // printed as its literal text
        [](Values& v) { v.nil(); },
        [](Values& v) { VYX_SetWString(nullptr, v.add(), u"w\u4e2d"); },
    };
}

// Writes through the reading and checks it against fmt; answers whether the reading wrote.
bool check(const PreparedFormat& prepared, const std::string& format, const Values& values) {
    TextBuffer out;
    append_text(out, "kept:");
    bool wrote = prepared.write(nullptr, values.data(), values.count(), out);
    std::string expected = by_fmt(format, values);
    std::string got(out.data(), out.size());
    if (wrote) {
        EXPECT_EQ(got, "kept:" + expected) << format;
    } else {
        EXPECT_EQ(got, "kept:") << format;
        EXPECT_EQ(expected.rfind("error: ", 0), 0u) << format << " declined, but fmt writes " << expected;
    }
    return wrote;
}

TEST(PreparedFormat, EveryFieldWritesWhatFmtWritesForEveryKindOfValue) {
    const std::vector<std::string> fields = {
        "{}", "{:}", "{0}", "{0:}", "{:>8}", "{:<8}", "{:^9}", "{:*^9}", "{:08.2f}", "{:.3f}", "{:.0f}",
        "{:.2e}", "{:.3}", "{:.3g}", "{:#.3g}", "{:#x}", "{:#o}", "{:b}", "{:X}", "{:+}", "{: }", "{:-}", "{:d}",
        "{:c}", "{:s}", "{:?}", "{:10?}", "{:.1}", "{:L}", "{:a}", "{:.2a}", "{:q}", "{:=}", "{:T}",
        "{:T%Y/%m/%d}", "{:T%H:%M}", "{:T%F}", "{:T%T}", "{:T<5}", "{:Tx}", "{:T%Q}", "{:10T}", "{:#}", "{:05}",
        "{:+08.3e}", "{:^+10.1f}", "{:.1f}", "{:.1e}", "{:.2147483647}", "{:.2147483647g}", "{:>12.1000}",
        // double-byte fills (GB18030), with and without the zero flag
        "{:\xd6\xd0^7}", "{:\xd6\xd0<06}", "{:\xb0\xa1>5.2f}",
        // a field inside text with double-byte characters and escaped braces
        "\xd6\xd0{{x}}{:^6}\xce\xc4}}",
    };
    int written = 0, declined = 0;
    for (const std::string& format : fields) {
        PreparedFormat prepared(format, 0);
        ASSERT_TRUE(prepared.usable()) << format;
        for (const Fill& fill : every_kind()) {
            Values values;
            fill(values);
            (check(prepared, format, values) ? written : declined)++;
        }
    }
    // Both outcomes are met: the table holds fields every kind takes and fields some refuse.
    EXPECT_GT(written, 500);
    EXPECT_GT(declined, 100);
}

TEST(PreparedFormat, FormatsOfManyFieldsAndDynamicSizes) {
    struct Case {
        std::string format;
        Fill fill;
        bool writes;  // fmt writes it (else fmt reports an error)
    };
    const std::vector<Case> cases = {
        {"id={} x={:.3f} name={} big={}", [](Values& v) { v.i(7).r(7.125).s("client").l(7000000049); }, true},
        {"[{:>8}] [{:<8}] {:08.2f} {:#x} {:+}", [](Values& v) { v.i(7).s("client").r(7.25).i(7).i(7); }, true},
        {"{{{}}} {{:}} }}{{", [](Values& v) { v.i(1); }, true},
        {"{1}-{0}-{1:>4}-{0:?}", [](Values& v) { v.s("a").i(2); }, true},
        {"{:T} {:T%Y} {} {:.1f}", [](Values& v) { v.r(45000.5).r(45000.75).r(1.5).r(0.25); }, true},
        {"[{:>{}}] [{:.{}f}] [{:{}.{}}]", [](Values& v) { v.i(1).i(5).r(2.345).l(2).s("abcdef").i(6).i(3); }, true},
        {"[{0:>{1}}] [{2:\xd6\xd0^{1}}]", [](Values& v) { v.i(1).i(6).s("ab"); }, true},
        {"{:{}}", [](Values& v) { v.i(1).i(-1); }, false},
        {"{:{}}", [](Values& v) { v.r(1.5).r(2.5); }, false},
        {"{:.{}}", [](Values& v) { v.i(1).i(1); }, false},
        {"{:.{}}", [](Values& v) { v.s("x").s("2"); }, false},
        {"{:{}}", [](Values& v) { v.s("x").l(2147483648); }, false},
        {"{} {}", [](Values& v) { v.i(1); }, false},
        {"{2}", [](Values& v) { v.i(1).i(2); }, false},
        {"{:>{}}", [](Values& v) { v.i(1); }, false},
    };
    for (const Case& c : cases) {
        PreparedFormat prepared(c.format, 0);
        ASSERT_TRUE(prepared.usable()) << c.format;
        Values values;
        c.fill(values);
        EXPECT_EQ(check(prepared, c.format, values), c.writes) << c.format;
    }
}

TEST(PreparedFormat, FormatsFmtRefusesAreNotRead) {
    const std::vector<std::string> refused = {
        "{", "}", "a}b", "{:", "{:>8", "{ }", "{01}", "{x}", "{name}", "{0}{}", "{}{0}", "{:{}", "{:.}",
        "{:{<5}", "{:T%Y", "{:>{x}}", "{:{0}}", "{0:{}}",
    };
    for (const std::string& format : refused) {
        EXPECT_FALSE(PreparedFormat(format, 0).usable()) << format;
        Values values;
        values.i(1).i(2);
        EXPECT_EQ(by_fmt(format, values).rfind("error: ", 0), 0u) << format;
    }
    // Formats fmt takes that stay with the general path: a brace that is the second byte of a
    // double-byte character, a date spec with a brace in it, and very long formats.
    for (const std::string& format : {std::string("\x81\x7B{}"), std::string("{:T{}}"), std::string(5000, 'a') + "{}"})
        EXPECT_FALSE(PreparedFormat(format, 0).usable()) << format;
}

// Through the cache: a format is read at its second call, and the reading is shared by threads.
TEST(PreparedFormatCache, ReadsAFormatAtItsSecondCall) {
    Values values;
    values.i(42).r(1.25);
    const std::string format = "second call [{:>5}] {:.1f}";
    TextBuffer first, second;
    EXPECT_FALSE(format_directly(nullptr, format, values.data(), values.count(), first));
    EXPECT_EQ(first.size(), 0u);
    ASSERT_TRUE(format_directly(nullptr, format, values.data(), values.count(), second));
    EXPECT_EQ(std::string(second.data(), second.size()), by_fmt(format, values));
}

TEST(PreparedFormatCache, ThreadsShareReadingsUpToTheCachesBound) {
    // More formats than the cache keeps (1024), each called in every round by every thread at
    // once, each thread in its own order. Every call the kept readings write must be right; the
    // rest is the general path's.
    constexpr int kFormats = 3000, kThreads = 8, kRounds = 3;
    std::vector<std::string> formats, expected;
    Values values;
    values.i(7).s("name").r(2.5);
    for (int i = 0; i < kFormats; ++i) {
        formats.push_back(fmt::format("f{} [{{:>{}}}] {{}} {{:.2f}}", i, i % 40));
        expected.push_back(by_fmt(formats.back(), values));
    }
    std::vector<int> failures(kThreads);
    std::vector<std::vector<char>> written_last(kThreads, std::vector<char>(kFormats));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                for (int i = 0; i < kFormats; ++i) {
                    int k = (i * 7 + t * 131) % kFormats;
                    TextBuffer out;
                    bool written = format_directly(nullptr, formats[k], values.data(), values.count(), out);
                    if (written && std::string(out.data(), out.size()) != expected[k]) ++failures[t];
                    if (round == kRounds - 1) written_last[t][k] = written;
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    // Only kept readings write, so the formats written in the last round are the kept ones.
    int kept = 0;
    for (int k = 0; k < kFormats; ++k) {
        bool written = false;
        for (int t = 0; t < kThreads; ++t) written = written || written_last[t][k];
        kept += written;
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_LE(kept, 1024);
    EXPECT_GE(kept, 900);  // a few formats may find every place near their hash taken
}

}  // namespace
}  // namespace vyx::text
