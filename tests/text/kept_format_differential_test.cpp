// Kept formats against the general path, through the host: a script calls fmt with generated
// formats (fills, alignment, signs, widths and precisions written or taken from the values,
// automatic and manual argument ids, mixes of the two, dates, types some values refuse) and
// generated values of every kind, several value lists per format, with fewer or more values
// than the fields ask for. The first call of a format takes the general path and the calls after
// it the format's kept reading; fmt_locale("C", ...) always takes the general path. Every call
// must write what the general path writes, error text included.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "plugin_host.h"

namespace vyx::text::test {
namespace {

class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    // A format and the number of values its fields name.
    std::string format(int& values) {
        const bool automatic = chance(0.7), mixed = chance(0.05);
        const int ids = pick_int(1, 6);
        int next = 0;
        std::string f = literal();
        for (int fields = pick_int(1, 4); fields > 0; --fields) {
            std::string id;
            if (mixed ? chance(0.5) : !automatic) id = std::to_string(pick_int(0, ids - 1));
            else ++next;
            f += '{';
            f += id;
            if (chance(0.6)) f += ':' + spec(automatic && !mixed, next, ids);
            else if (chance(0.3)) f += ':';
            f += '}';
            f += literal();
        }
        values = automatic && !mixed ? next : ids;
        return f;
    }

    // Script literals of `count` values, give or take one now and then.
    std::string values(int count) {
        static const std::vector<std::string> kinds = {
            "0", "7", "-12", "255", "-2147483647", "5L", "-1234567890123L", "9000000000L", "1.5", "2.345", "1.005",
            "4.35", "-0.0", "45000.75", "-700000.0", "1e20", "1.5e-9", "123456.789", "1e300", "true", "false",
            "\"client\"", "\"中文\"", "\"\"", "\"a\\\"b\"", "\"x\\ny\"", "strblock(\"key\")", "array(1, 2)", "array()",
            "nil", "L\"w中\"", "binary(\"ab\")", "binary(\"\")"};
        static const std::vector<std::string> sizes = {"0", "1", "3", "5", "12", "40", "5L", "-1",
                                                       "2147483648", "1.5", "\"2\"", "true", "nil"};
        const int n = count + (chance(0.15) ? pick_int(-1, 1) : 0);
        std::string text;
        for (int i = 0; i < n; ++i) text += ", " + (chance(0.25) ? pick(sizes) : pick(kinds));
        return text;
    }

private:
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
    int pick_int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    const std::string& pick(const std::vector<std::string>& from) {
        return from[static_cast<size_t>(pick_int(0, static_cast<int>(from.size()) - 1))];
    }

    std::string literal() { return pick({"", "", "a", "x=", " ", "{{", "}}", "中", ":", "[", "é"}); }

    // A dynamic width or precision: "{}" taking the next automatic id, or "{n}".
    std::string dynamic(bool automatic, int& next, int ids) {
        std::string field = "{";
        if (automatic) ++next;
        else field += std::to_string(pick_int(0, ids - 1));
        return field + "}";
    }

    std::string spec(bool automatic, int& next, int ids) {
        if (chance(0.15))
            return pick({"T", "T%Y-%m-%d", "T%H:%M:%S", "T%F", "T%T", "T%A %j", "T%Q", "T%", "Tx", "T:%Y", "T%c"});
        std::string s;
        if (chance(0.4)) s += pick({"", "", "*", "中", "x", "0", " ", "啊"}) + pick({"<", ">", "^"});
        if (chance(0.2)) s += pick({"+", "-", " "});
        if (chance(0.15)) s += "#";
        if (chance(0.15)) s += "0";
        if (chance(0.3)) s += pick({"1", "3", "5", "8", "12", "30"});
        else if (chance(0.2)) s += dynamic(automatic, next, ids);
        if (chance(0.25)) s += '.' + pick({"0", "1", "2", "3", "6", "17"});
        else if (chance(0.2)) s += '.' + dynamic(automatic, next, ids);
        if (chance(0.1)) s += "L";
        if (chance(0.4))
            s += pick({"d", "x", "X", "o", "b", "c", "s", "?", "f", "F", "e", "E", "g", "G", "a", "%", "T", "q"});
        return s;
    }

    std::mt19937 rng_;
};

std::string quoted(const std::string& text) {
    std::string q = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

TEST(KeptFormats, WriteWhatTheGeneralPathWritesForGeneratedFormatsAndValues) {
    Generator generate(2026);
    std::string script = "bad := 0; written := 0; calls := 0;\n";
    for (int i = 0; i < 600; ++i) {
        int count = 0;
        const std::string format = quoted(generate.format(count));
        for (int lists = 0; lists < 4; ++lists) {
            const std::string values = format + generate.values(count);
            script += "r0 := fmt_locale(\"C\", " + values + "); r1 := fmt(" + values + "); r2 := fmt(" + values +
                      "); calls := calls + 1;\n"
                      "if r1 <> r0 or r2 <> r0 then begin bad := bad + 1; echo(" + quoted(values) +
                      ", r0, r1, r2); end;\n"
                      "if r0 < \"*** fmt \" or r0 >= \"*** fmu\" then written := written + 1;\n";
        }
    }
    script += "println(\"calls {} differences {}\", calls, bad);\nprintln(\"{}\", written);\n";
    const std::string out = run_ok(script);
    ASSERT_EQ(out.substr(0, out.find('\n') + 1), "calls 2400 differences 0\n") << out.substr(0, 4000);
    // Both outcomes are met: values written, and errors of fmt's.
    const int written = std::stoi(out.substr(out.find('\n') + 1));
    EXPECT_GT(written, 600);
    EXPECT_LT(written, 2000);
}

}  // namespace
}  // namespace vyx::text::test
