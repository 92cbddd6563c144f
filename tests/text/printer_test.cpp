// The value printer's units: host-memory buffer, literal forms the scripts cannot build, and the
// text of date serials.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "printer/date_text.h"
#include "printer/host_text.h"
#include "printer/host_text_buffer.h"
#include "printer/value_printer.h"
#include "vyx/host.h"
#include "vyx/hostctl.h"

namespace vyx::text {
namespace {

// Exercises the printer's units by direct calls: the growth of the host text buffer, the literals
// printed for values, number and escape text, and date serials. Values are assembled with the
// host's C functions on a null state, printed through one helper and compared as whole strings.
// The wide-text callback handed to the printer answers an empty string, so a wide literal shows
// only its prefix and quotes.
std::string no_wide(const char16_t*, size_t) { return {}; }

struct Value {
    // Nil first, so the destructor has a valid object to release even when a test fails before
    // filling it.
    Value() { vyx_init_nil(&v); }
    ~Value() { VYX_FreeObjectContent(nullptr, &v); }
    TObject v;
};

// The printer hands back a buffer the caller must release with VYX_Free, so the text is copied out
// before that.
std::string printed(const TObject* v) {
    char* text = value_to_host_text(nullptr, v, no_wide);
    std::string s(text);
    VYX_Free(text);
    return s;
}

TEST(HostTextBuffer, GrowsFrom256ByDoublingAndTracksHighWater) {
    HostTextBuffer b;
    EXPECT_EQ(b.data, nullptr);
    EXPECT_TRUE(b.owns);
    // Reserving nothing allocates nothing; the first block comes with the first character.
    b.reserve(0);
    EXPECT_EQ(b.capacity, 0u);
    b.append_char('x');
    EXPECT_EQ(b.capacity, 256u);
    std::string big(600, 'y');
    b.append(big.data(), big.size());
    // 1 + 600 = 601 bytes are needed: 256 doubles to 512, still too small, then to 1024.
    EXPECT_EQ(b.capacity, 1024u);
    EXPECT_EQ(b.length, 601u);
    b.drop_last();
    EXPECT_EQ(b.length, 600u);
    // Dropping a character lowers the length but not the high-water mark, which keeps the longest
    // length reached.
    EXPECT_EQ(b.high_water, 601u);
    b.release();
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.capacity + b.length + b.high_water, 0u);
}

TEST(HostTextBuffer, ImpossibleGrowthThrowsTheOutOfMemoryCode) {
    HostTextBuffer b;
    b.append_char('x');
    try {
        b.reserve(std::numeric_limits<size_t>::max());
        FAIL() << "no throw";
    } catch (int code) {
        EXPECT_EQ(code, kOutOfHostMemory);
    }
    // The failed reserve leaves the earlier character counted, so the buffer keeps its state
    // across the throw.
    EXPECT_EQ(b.length, 1u);
}

TEST(Printer, GraphsMatricesAndFieldReferences) {
    Value graph;
    Hash* first = VYX_NewHash(nullptr, 2);
    VYX_SetInt(nullptr, VYX_HashSetInt(nullptr, first, 0), 1);
    Hash* second = VYX_NewHash(nullptr, 2);
    VYX_SetString(nullptr, VYX_HashSetSZString(nullptr, second, "k"), "v");
    // The hash passed first is printed last, and its integer key 0 is left out, giving array(1).
    vyx_set_graph(nullptr, &graph.v, 7, "g\"1", first, second);
    EXPECT_EQ(printed(&graph.v), "encodeGraph(7,\"g\\\"1\",array(\"k\":\"v\"),array(1))");

    Value group;
    vyx_set_graph_group(nullptr, &group.v, VYX_NewHash(nullptr, 1), nullptr);
    EXPECT_EQ(printed(&group.v), "encodeGraphGroup(NIL,array())");

    Value matrix;
    MatrixData* m = VYX_NewMatrix(nullptr, 0, 2);
    VYX_SetString(nullptr, &m->cells[0], "c1");
    VYX_SetInt(nullptr, &m->cells[1], 2);
    matrix.v.type = VT_MATRIX;
    vyx_set_payload_ptr(&matrix.v, m);
    EXPECT_EQ(printed(&matrix.v), "CreateMatrix(2,0,array(\"c1\",2))");
    Value full;
    MatrixData* m2 = VYX_NewMatrix(nullptr, 1, 2);
    VYX_SetString(nullptr, &m2->cells[0], "a");
    VYX_SetString(nullptr, &m2->cells[1], "b");
    VYX_SetReal(nullptr, &m2->cells[2], 1.5);
    VYX_SetInt64(nullptr, &m2->cells[3], 2);
    full.v.type = VT_MATRIX;
    vyx_set_payload_ptr(&full.v, m2);
    // The first two cells are the column names and print inside array(...); the one row follows
    // after a line break. The text gives columns before rows, the reverse of VYX_NewMatrix, and an
    // int64 carries the suffix L.
    EXPECT_EQ(printed(&full.v), "CreateMatrix(2,1,array(\"a\",\"b\"),\r\n1.5,2L)");

    TObject target;
    vyx_init_nil(&target);
    VYX_SetInt(nullptr, &target, 5);
    TObject ref;
    vyx_init_nil(&ref);
    ref.type = VT_FIELDREF;
    const TObject* p = &target;
    // The target's address sits at byte 9 of the object, which need not be aligned for a pointer,
    // so it is copied as bytes.
    std::memcpy(reinterpret_cast<uint8_t*>(&ref) + 9, &p, sizeof p);
    EXPECT_EQ(printed(&ref), "<ClassFieldRef:5/>");
    ref.type = VT_SELF;
    EXPECT_EQ(printed(&ref), "<self>");
    ref.type = VT_CLOSURE;
    EXPECT_EQ(printed(&ref), "<closure>");
    ref.type = VT_FUNCPTR;
    EXPECT_EQ(printed(&ref), "<funcptr>");
    // A type number the printer does not know still yields a quoted literal.
    ref.type = 99;
    EXPECT_EQ(printed(&ref), "\"N/A\"");
}

TEST(Printer, PrecisionRoundsOnlyRealsWithAFraction) {
    EXPECT_EQ(real_text(2.345, 2), "2.35");
    EXPECT_EQ(real_text(3.0, 2), "3.0");
    // Precision -1 means no rounding to places: up to 16 significant digits are shown, and
    // exponents have three digits.
    EXPECT_EQ(real_text(1.0 / 3.0, -1), "0.3333333333333333");
    EXPECT_EQ(real_text(-1.5e-9, -1), "-1.5e-009");
    EXPECT_EQ(real_text(123456789012345678.0, -1), "1.234567890123457e+017");
}

TEST(Printer, EscapesAndQuotes) {
    EXPECT_EQ(escape_text(nullptr, 0), "");
    // Length 0 with a non-null pointer means the text runs to its terminator.
    EXPECT_EQ(escape_text("a\tb", 0), "a\\tb");
    EXPECT_EQ(escape_text("\x7f\x07", 2), "\x7f\\a");
    EXPECT_EQ(escape_text("\x81", 1), "\x81");      // a lead byte at the end stands alone
    EXPECT_EQ(escape_text("\x81\x0a", 2), "\x81\\n");  // not a trail byte: escaped on its own
    EXPECT_EQ(quote_text("x'y", 3), "\"x\\'y\"");
    EXPECT_EQ(quote_wide_text(u"ab", 2, no_wide), "L\"\"");
}

TEST(Printer, SelfContainingTableStopsAtTheDepthLimit) {
    Value v;
    Hash* t = VYX_ForceTable(nullptr, &v.v, 2);
    TObject* slot = VYX_HashSetInt(nullptr, t, 0);
    slot->type = VT_TABLE;  // a borrowed reference to itself
    slot->ownership = VYX_BORROWED;
    vyx_set_payload_ptr(slot, t);
    std::string text = printed(&v.v);
    EXPECT_NE(text.find("<...>"), std::string::npos);
    // Breaks the loop before v is destroyed, so that freeing the table does not meet a slot
    // pointing back at it.
    vyx_init_nil(slot);
}

TEST(DateText, Serials) {
    struct Case {
        double serial;
        const char* text;
    };
    // Whole days count from 1899-12-30 and the fraction's size is the time of day, also below
    // zero: -1.25 is one day back, at 06:00. Milliseconds are padded to two digits, so 5 prints
    // .05 and 500 prints .500. Days outside the range are held at its ends, while a fraction keeps
    // its time.
    const Case cases[] = {
        {0, "1899-12-30"},
        {0.5, "1899-12-30 12:00:00"},
        {1.5 + 5.0 / 86400000, "1899-12-31 12:00:00.05"},
        {1.5 + 50.0 / 86400000, "1899-12-31 12:00:00.50"},
        {1.5 + 500.0 / 86400000, "1899-12-31 12:00:00.500"},
        {-1.25, "1899-12-29 06:00:00"},
        {2 - 0.4 / 86400000, "1900-01-01"},
        {45000.5, "2023-03-15 12:00:00"},
        {-693594, "0000-00-00"},
        {-693594.5, "0000-00-00 12:00:00"},
        {-693593, "0001-01-01"},
        {2958466.5, "9999-12-31 12:00:00"},
        {3e6, "9999-12-31"},
        {1e306, "9999-12-31"},  // whole days: no time of day, even where |x| * ms per day overflows
        {-1e306, "0000-00-00"},
        {std::nan(""), "NAN"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const Case& c : cases) EXPECT_EQ(date_to_text(c.serial), c.text) << c.serial;
}

}  // namespace
}  // namespace vyx::text
