// The direct writer of bare {} fields against fmt's own formatting of the same arguments: for
// every format and value list it takes, the bytes must be the ones fmt writes; the rest it must
// leave to fmt with the buffer untouched.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "format/plain_fields.h"
#include "format_reference.h"

namespace vyx::text {
namespace {

struct Case {
    std::string format;
    std::function<void(Values&)> fill;
};

TEST(PlainFields, WritesWhatFmtWrites) {
    const double inf = std::numeric_limits<double>::infinity();
    auto one_int = [](Values& v) { v.i(-12); };
    const std::vector<Case> cases = {
        {"line {}", [](Values& v) { v.i(42); }},
        {"request {} from {} took {} ms", [](Values& v) { v.i(7).s("client").r(7.5); }},
        {"{}|{}|{}|{}", [](Values& v) { v.i(INT_MIN).i(INT_MAX).l(std::numeric_limits<int64_t>::min()).l(-1); }},
        {"{} {} {} {} {} {}", [](Values& v) { v.r(0.1 + 0.2).r(-0.0).r(1e300).r(5e-324).r(1e16).r(123456789.0); }},
        {"{}/{}/{}", [&](Values& v) { v.r(inf).r(-inf).r(std::nan("")); }},
        {"[{}][{}]", [](Values& v) { v.b(true).b(false); }},
        {"{}{}{}", [](Values& v) { v.s("").s("{}").s(std::string("a\0b", 3)); }},
        {"<{}>", [](Values& v) { v.block("key"); }},
        // a double-byte character whose second byte is a brace, and one before a field
        {"\x81\x7B{}\x81\x7D|\xd6\xd0{}", [](Values& v) { v.i(1).s("\xd6\xd0"); }},
        {"no fields", [](Values& v) { v.i(1).i(2); }},
        {"{}", [](Values& v) { v.i(1).s("unused"); }},
        {"{}{}", [](Values& v) { v.l(1).r(2.5); }},
        {"", [](Values& v) { v.i(3); }},
        {"\x81", [](Values& v) { v.i(3); }},
        // fields and double-byte characters at every place of an eight-byte word, pieces of
        // text of every length from 0 to past 16 bytes
        {"0123456{}89abcdef{}0123456789abcdefghij{}", [](Values& v) { v.i(1).i(2).i(3); }},
        {"abcdefgh\xd6\xd0ijk{}lmnopqrstuvwxyz\x81\x7D{}!", [](Values& v) { v.s("x").s("y"); }},
        {"{}{}{}{}{}{}{}{}{}", [](Values& v) { v.i(1).i(2).i(3).i(4).i(5).i(6).i(7).i(8).i(9); }},
        {"a{}ab{}abc{}abcd{}abcde{}abcdef{}abcdefg{}abcdefgh{}", [](Values& v) { v.i(1).i(2).i(3).i(4).i(5).i(6).i(7).i(8); }},
        // formats shorter than a word, with the field and a double-byte character at each place
        {"ab{}", one_int},
        {"{}cde", one_int},
        {"abc{}fg", one_int},
        {"x{}\xd6\xd0", one_int},
        {"\xd6\xd0{}\x81\x7D", one_int},
        {"abcd\x81\x7B", one_int},
    };
    for (const Case& c : cases) {
        Values values;
        c.fill(values);
        TextBuffer out;
        append_text(out, "kept:");
        ASSERT_TRUE(format_plain_fields(c.format, values.data(), values.count(), out)) << c.format;
        EXPECT_EQ(std::string(out.data(), out.size()), "kept:" + by_fmt(c.format, values)) << c.format;
    }
}

TEST(PlainFields, LeavesEverythingElseToFmt) {
    auto one = [](Values& v) { v.i(1); };
    const std::vector<Case> cases = {
        {"{:>5}", one},
        {"{0}", one},
        {"{{}}", one},
        {"a}b", one},
        {"tail {", one},
        {"{} {}", one},  // more fields than values: fmt's "argument not found"
        {"{}", [](Values& v) { v.table(); }},  // printed values
        {"{}", [](Values& v) { v.nil(); }},
        {"\x81{}", one},  // the brace belongs to the character, the '}' is a stray one
        {"{ }", one},
        {"{}{", one},
        {"abcdefgh}ijklmnop{}", one},
        {"abcdefghijklmn{{}}", one},
        {"abcdefg{:d}", one},
        {"abc}", one},
        {"abcdef{", one},
        {"ab{}x}", one},
    };
    for (const Case& c : cases) {
        Values values;
        c.fill(values);
        TextBuffer out;
        append_text(out, "kept");
        EXPECT_FALSE(format_plain_fields(c.format, values.data(), values.count(), out)) << c.format;
        EXPECT_EQ(std::string(out.data(), out.size()), "kept") << c.format;
    }
}

}  // namespace
}  // namespace vyx::text
