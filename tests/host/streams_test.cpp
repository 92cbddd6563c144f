// Value streams: round trips, refused values and hostile input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_support.h"

namespace {

// Returns a copy of the stream's bytes, taken before VYX_DelStrm releases the stream they are read
// from. A null stream becomes a marker text, which cannot be mistaken for data because a stream
// starts with VYXS.
std::string encode(const TObject* v) {
    VYX_Stream* s = VYX_ObjToStrm(nullptr, v, 0, -1);
    if (!s) return "<refused>";
    const void* bytes = nullptr;
    int32_t n = 0;
    VYX_StrmInfo(s, &bytes, &n);
    std::string out(static_cast<const char*>(bytes), static_cast<size_t>(n));
    VYX_DelStrm(s);
    return out;
}

// A table with every kind of content, printed for comparison.
void build_sample(TObject* v) {
    Hash* t = VYX_ForceTable(nullptr, v, 0);
    // Keys go in out of order, strings mixed with integers, so a decoder that lost the insertion
    // order of the string keys would print a different text.
    VYX_SetString(nullptr, VYX_HashSetSZString(nullptr, t, "zeta"), "first string key");
    VYX_SetInt(nullptr, VYX_HashSetInt(nullptr, t, 3), -7);
    VYX_SetReal(nullptr, VYX_HashSetInt(nullptr, t, 1), 2.5);
    VYX_SetBool(nullptr, VYX_HashSetSZString(nullptr, t, "alpha"), 1);
    VYX_SetInt64(nullptr, VYX_HashSetSZString(nullptr, t, "big"), INT64_C(1) << 40);
    VYX_SetStringEx(nullptr, VYX_HashSetSZString(nullptr, t, "nul"), "a\0b", 3);
    VYX_SetBin(nullptr, VYX_HashSetSZString(nullptr, t, "bin"), "\x01\x02", 2);
    VYX_SetWString(nullptr, VYX_HashSetSZString(nullptr, t, "wide"), u"\u4e2d");
    VYX_SetStringBlock(nullptr, VYX_HashSetSZString(nullptr, t, "block"), "blk", 3);
    Hash* inner = VYX_ForceTable(nullptr, VYX_HashSetInt(nullptr, t, 0), 0);
    VYX_SetInt(nullptr, VYX_HashSetInt(nullptr, inner, 0), 1);
    VYX_SetInt(nullptr, VYX_HashSetInt(nullptr, inner, 1), 2);
    // One data row and two columns make four cells: 0 and 1 are the header, and cell 3 is row 0,
    // column 1. Cells 1 and 2 are left as VYX_NewMatrix made them.
    MatrixData* m = VYX_NewMatrix(nullptr, 1, 2);
    TObject* cell = VYX_HashSetSZString(nullptr, t, "matrix");
    cell->type = VT_MATRIX;
    vyx_set_payload_ptr(cell, m);
    VYX_SetString(nullptr, &m->cells[0], "h1");
    VYX_SetInt(nullptr, &m->cells[3], 9);
    // The returned slot is left untouched, so the table also carries a key whose value is nil.
    VYX_HashSetSZString(nullptr, t, "nil");
}

}  // namespace

TEST(Streams, RoundTripKeepsEveryValueAndKeyOrder) {
    Value original;
    build_sample(original.get());
    std::string bytes = encode(original.get());
    ASSERT_NE(bytes, "<refused>");

    Value decoded;
    VYX_SetString(nullptr, decoded.get(), "replaced");
    ASSERT_EQ(VYX_MemToObj(nullptr, decoded.get(), bytes.data(), static_cast<int32_t>(bytes.size())), 1);
    EXPECT_EQ(literal(decoded.get()), literal(original.get()));
    Hash* t = static_cast<Hash*>(vyx_payload_ptr(&decoded.v));
    // The printed text may not show these differences, so the boolean mark, the embedded NUL and
    // the block type are checked directly. The unary plus passes a copy of the field, as EXPECT_EQ
    // would otherwise bind a reference to it.
    EXPECT_EQ(+VYX_HashGetSZString(nullptr, t, "alpha")->length, VYX_BOOL_MARK);
    EXPECT_EQ(VYX_StringLen(VYX_HashGetSZString(nullptr, t, "nul")), 3);
    EXPECT_EQ(VYX_HashGetSZString(nullptr, t, "block")->type, VT_STRBLOCK);
    EXPECT_EQ(encode(decoded.get()), bytes);
}

TEST(Streams, ScalarsRoundTrip) {
    Value v, back;
    VYX_SetInt(nullptr, v.get(), -5);
    std::string bytes = encode(v.get());
    ASSERT_EQ(VYX_MemToObj(nullptr, back.get(), bytes.data(), static_cast<int32_t>(bytes.size())), 1);
    EXPECT_EQ(back.v.type, VT_INT);
    EXPECT_EQ(VYX_AsInt(back.get()), -5);
    VYX_SetNil(nullptr, v.get());
    bytes = encode(v.get());
    ASSERT_EQ(VYX_MemToObj(nullptr, back.get(), bytes.data(), static_cast<int32_t>(bytes.size())), 1);
    EXPECT_EQ(back.v.type, VT_NIL);
}

TEST(Streams, ValuesHoldingProcessPointersAreRefused) {
    for (int type : {VT_FUNCTION, VT_EXPR, VT_OBJECT, VT_FIELDREF, VT_SELF, VT_CLOSURE, VT_FUNCPTR}) {
        TObject v;
        // The payload stays as nil left it, so the refusal has to come from the type tag alone.
        vyx_init_nil(&v);
        v.type = static_cast<int8_t>(type);
        v.ownership = VYX_BORROWED;
        EXPECT_EQ(VYX_ObjToStrm(nullptr, &v, 0, -1), nullptr) << type;
    }
    Value table;
    Hash* t = VYX_ForceTable(nullptr, table.get(), 0);
    // One such cell is enough to refuse the whole table.
    TObject* cell = VYX_HashSetInt(nullptr, t, 0);
    cell->type = VT_FUNCTION;
    cell->ownership = VYX_BORROWED;
    EXPECT_EQ(VYX_ObjToStrm(nullptr, table.get(), 0, -1), nullptr);
}

TEST(Streams, EveryTruncationFailsCleanly) {
    Value original;
    build_sample(original.get());
    std::string bytes = encode(original.get());
    // Runs over each proper prefix, from the empty input up to one byte short of the full stream.
    for (size_t n = 0; n < bytes.size(); ++n) {
        Value v;
        VYX_SetString(nullptr, v.get(), "old");
        EXPECT_EQ(VYX_MemToObj(nullptr, v.get(), bytes.data(), static_cast<int32_t>(n)), 0) << n;
        // A failed decode leaves nil, not the old string and not a half-built table.
        EXPECT_EQ(v.v.type, VT_NIL) << n;
    }
}

TEST(Streams, CorruptInputFailsCleanly) {
    // The header is four magic bytes and a version byte, and one value has to follow.
    const std::string head("VYXS\x01", 5);
    auto u32 = [](uint32_t x) { return std::string(reinterpret_cast<const char*>(&x), 4); };
    std::string deep = head;
    // Each layer is a table tag, a count of 1, an integer key tag and key 0, ten bytes in all. The
    // 300 layers are well formed down to the one-byte value at the end, so only the depth can be
    // the reason for refusal.
    for (int i = 0; i < 300; ++i) deep += std::string("\x05", 1) + u32(1) + std::string("\x00", 1) + u32(0);
    deep += std::string("\x0a", 1);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Pieces with NUL bytes are built with explicit lengths, or they would be cut short. The huge
    // counts stand in front of a few bytes at most, so a decoder has to hold a count against the
    // remaining input before it allocates; the repeated key case is complete except that key 1
    // occurs twice.
    const Case cases[] = {
        {"wrong magic", std::string("VYXT\x01\x0a", 6)},
        {"wrong version", std::string("VYXS\x02\x0a", 6)},
        {"trailing bytes", head + std::string("\x0a\x0a", 2)},
        {"unknown tag", head + std::string("\x63", 1)},
        {"expression tag", head + std::string("\x0d", 1) + std::string(16, '\x01')},
        {"object tag", head + std::string("\x10", 1) + std::string(16, '\x01')},
        {"function tag", head + std::string("\x07", 1) + std::string(16, '\x01')},
        {"string longer than input", head + std::string("\x02", 1) + u32(1000) + "abc"},
        {"huge string count", head + std::string("\x02", 1) + u32(0xFFFFFFFFu)},
        {"huge table count", head + std::string("\x05", 1) + u32(0x7FFFFFFFu) + std::string("\x00", 1)},
        {"huge matrix", head + std::string("\x11", 1) + u32(0x7FFFFFFEu) + u32(0x7FFFFFFFu) + std::string("\x0a", 1)},
        {"bad key tag", head + std::string("\x05", 1) + u32(1) + std::string("\x02", 1) + u32(0) + std::string("\x0a", 1)},
        {"repeated key", head + std::string("\x05", 1) + u32(2) + std::string("\x00", 1) + u32(1) +
                             std::string("\x0a\x00", 2) + u32(1) + std::string("\x0a", 1)},
        {"object inside a table", head + std::string("\x05", 1) + u32(1) + std::string("\x00", 1) + u32(0) +
                                      std::string("\x10", 1) + std::string(8, '\x01')},
        {"nesting too deep", deep},
        {"graph name too long", head + std::string("\x08", 1) + u32(1) + u32(40) + std::string(40, 'n') +
                                    std::string("\x0a\x0a", 2)},
    };
    for (const Case& c : cases) {
        Value v;
        Hash* old = VYX_ForceTable(nullptr, v.get(), 0);
        VYX_SetInt(nullptr, VYX_HashSetInt(nullptr, old, 0), 1);
        EXPECT_EQ(VYX_MemToObj(nullptr, v.get(), c.bytes.data(), static_cast<int32_t>(c.bytes.size())), 0) << c.what;
        EXPECT_EQ(v.v.type, VT_NIL) << c.what;
    }
    Value v;
    // A null buffer with a positive length and a negative length are both refused.
    EXPECT_EQ(VYX_MemToObj(nullptr, v.get(), nullptr, 10), 0);
    EXPECT_EQ(VYX_MemToObj(nullptr, v.get(), "VYXS", -1), 0);
}

TEST(Streams, TextFormUsesLiteralNotation) {
    Value v;
    Hash* t = VYX_ForceTable(nullptr, v.get(), 0);
    VYX_SetInt(nullptr, VYX_HashSetInt(nullptr, t, 0), 1);
    VYX_SetString(nullptr, VYX_HashSetSZString(nullptr, t, "k"), "v");
    EXPECT_EQ(literal(v.get()), "array(1,\"k\":\"v\")");
}
