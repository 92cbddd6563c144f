// The literal text of values (VYX_ObjToStr).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_support.h"

namespace {

std::string real_literal(double x) {
    Value v;
    VYX_SetReal(nullptr, v.get(), x);
    return literal(v.get());
}

std::string string_literal(const std::string& bytes) {
    Value v;
    VYX_SetStringEx(nullptr, v.get(), bytes.data(), static_cast<int32_t>(bytes.size()));
    return literal(v.get());
}

}  // namespace

TEST(Printer, Reals) {
    struct Case {
        double x;
        const char* text;
    };
    // A whole number keeps a trailing .0 so it still reads as a real, and the exponent form pads
    // the exponent to three digits: 1e20 gives 1.0e+020, while 1e15 is still written out in full.
    const Case cases[] = {
        {3.0, "3.0"},
        {0.0, "0.0"},
        {0.5, "0.5"},
        {1.0 / 3.0, "0.3333333333333333"},
        {1234.5, "1234.5"},
        {-2.25, "-2.25"},
        {1e20, "1.0e+020"},
        {1.5e-9, "1.5e-009"},
        {1e15, "1000000000000000.0"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {std::numeric_limits<double>::infinity(), "INF"},
    };
    for (const Case& c : cases) EXPECT_EQ(real_literal(c.x), c.text) << c.x;
}

TEST(Printer, ScalarsAndMarkers) {
    Value v;
    VYX_SetInt(nullptr, v.get(), 42);
    EXPECT_EQ(literal(v.get()), "42");
    // The same number as a 64-bit integer gets an L suffix, which keeps the two integer types
    // apart in the text.
    VYX_SetInt64(nullptr, v.get(), 42);
    EXPECT_EQ(literal(v.get()), "42L");
    VYX_SetNil(nullptr, v.get());
    EXPECT_EQ(literal(v.get()), "NIL");
    VYX_SetBin(nullptr, v.get(), "", 0);
    EXPECT_EQ(literal(v.get()), "binary(\"\")");
    VYX_SetBin(nullptr, v.get(), "a\0", 2);
    EXPECT_EQ(literal(v.get()), "binary(\"a\\0\")");
    // U+4E2D comes out as the two GB18030 bytes D6 D0, so the wide literal is itself narrow text
    // behind an L prefix.
    VYX_SetWString(nullptr, v.get(), u"\u4e2d");
    EXPECT_EQ(literal(v.get()), "L\"\xD6\xD0\"");
    VYX_SetNil(nullptr, v.get());
    // Only the tag is changed from here on, so the printer meets an object without a payload, then
    // a function, then a tag it does not know.
    v.v.type = VT_OBJECT;
    EXPECT_EQ(literal(v.get()), "<object:null>");
    v.v.type = VT_FUNCTION;
    EXPECT_EQ(literal(v.get()), "<Function>");
    v.v.type = 99;
    EXPECT_EQ(literal(v.get()), "\"N/A\"");
    VYX_SetNil(nullptr, v.get());
}

TEST(Printer, StringEscapes) {
    EXPECT_EQ(string_literal("a\"b\n"), "\"a\\\"b\\n\"");
    EXPECT_EQ(string_literal(std::string("\x1f", 1)), "\"\\x1f\"");
    EXPECT_EQ(string_literal("\xB1\x5C"), "\"\xB1\x5C\"");  // a double-byte character ending in 0x5C
    EXPECT_EQ(string_literal("'\\"), "\"\\'\\\\\"");
    EXPECT_EQ(string_literal(""), "\"\"");
}

TEST(Printer, Tables) {
    Value v;
    Hash* t = VYX_ForceTable(nullptr, v.get(), 0);
    EXPECT_EQ(literal(v.get()), "array()");
    // Inserted as a, 1, 0 but printed with the integer keys first and ascending; keys 0 and 1 run
    // from 0, so they need no key text.
    VYX_SetString(nullptr, VYX_HashSetSZString(nullptr, t, "a"), "x");
    VYX_SetInt(nullptr, VYX_HashSetInt(nullptr, t, 1), 2);
    VYX_SetInt(nullptr, VYX_HashSetInt(nullptr, t, 0), 1);
    EXPECT_EQ(literal(v.get()), "array(1,2,\"a\":\"x\")");

    Value nested;
    Hash* n = VYX_ForceTable(nullptr, nested.get(), 0);
    for (int32_t i = 0; i < 2; ++i) {
        Hash* row = VYX_ForceTable(nullptr, VYX_HashSetInt(nullptr, n, i), 0);
        VYX_SetInt(nullptr, VYX_HashSetInt(nullptr, row, 0), 2 * i + 1);
        VYX_SetInt(nullptr, VYX_HashSetInt(nullptr, row, 1), 2 * i + 2);
    }
    EXPECT_EQ(literal(nested.get()), "array((1,2),(3,4))");

    Value sparse;
    Hash* s = VYX_ForceTable(nullptr, sparse.get(), 0);
    VYX_SetString(nullptr, VYX_HashSetSZString(nullptr, s, "k"), "v");
    VYX_SetInt(nullptr, VYX_HashSetInt(nullptr, s, 7), 70);
    VYX_SetInt(nullptr, VYX_HashSetInt(nullptr, s, 5), 50);
    // Keys 5 and 7 do not start a run at 0, so each is printed with its key.
    EXPECT_EQ(literal(sparse.get()), "array(5:50,7:70,\"k\":\"v\")");
}

TEST(Printer, MatricesAndGraphs) {
    Value v;
    MatrixData* m = VYX_NewMatrix(nullptr, 0, 2);
    v.v.type = VT_MATRIX;
    vyx_set_payload_ptr(&v.v, m);
    VYX_SetString(nullptr, &m->cells[0], "c1");
    VYX_SetString(nullptr, &m->cells[1], "c2");
    EXPECT_EQ(literal(v.get()), "CreateMatrix(2,0,array(\"c1\",\"c2\"))");

    MatrixData* full = VYX_NewMatrix(nullptr, 1, 2);
    // The first matrix has to be released before the payload pointer is overwritten, or nothing
    // would refer to it any more.
    VYX_FreeObjectContent(nullptr, v.get());
    v.v.type = VT_MATRIX;
    vyx_set_payload_ptr(&v.v, full);
    // With two columns, cells 0 and 1 are the header row, so the single data row starts at cell 2.
    VYX_SetInt(nullptr, &full->cells[2], 1);
    VYX_SetInt(nullptr, &full->cells[3], 2);
    EXPECT_EQ(literal(v.get()), "CreateMatrix(2,1,array(NIL,NIL),\r\n1,2)");

    Hash* first = VYX_NewHash(nullptr, 0);
    Hash* second = VYX_NewHash(nullptr, 0);
    VYX_SetInt(nullptr, VYX_HashSetInt(nullptr, first, 0), 1);
    // The second table is printed before the first: the entry 1 lives in first yet appears in the
    // last array.
    vyx_set_graph(nullptr, v.get(), 3, "g", first, second);
    EXPECT_EQ(literal(v.get()), "encodeGraph(3,\"g\",array(),array(1))");
    Value copy;
    VYX_DupObject(nullptr, copy.get(), v.get(), 1);
    EXPECT_EQ(literal(copy.get()), literal(v.get()));
}

TEST(Printer, ASelfContainingTableStopsAtTheDepthLimit) {
    Value v;
    Hash* t = VYX_ForceTable(nullptr, v.get(), 0);
    VYX_DupObject(nullptr, VYX_HashSetInt(nullptr, t, 0), v.get(), 0);  // shares t with itself
    std::string text = literal(v.get());
    EXPECT_NE(text.find("<...>"), std::string::npos);
    // Break the cycle so the table can be freed.
    TObject* inner = VYX_HashGetInt(t, 0);
    // Slot 0 refers back to t, so marking it borrowed keeps the release of t from coming round to
    // t again, and the count taken by the sharing copy is given back by hand.
    inner->ownership = VYX_BORROWED;
    --t->extra_refs;
}
