/*
 * Writes tables through TableAppender and TableRef and checks the outcome, mostly through the
 * host's own hash calls. A record from local() becomes a table through VYX_ForceTable or
 * TableRef::result_pair, and the helper then fills it by integer or string key. Texts with a zero
 * byte inside show which writers carry a length and which stop at the first zero.
 */
#include "host_fixture.h"
#include "value/table_writers.h"

namespace vyx::test {
namespace {

class TableWritersTest : public HostTest {};

TEST_F(TableWritersTest, AppenderWritesConsecutiveKeys) {
    TObject* v = local();
    TableAppender a(L, VYX_ForceTable(L, v, 4));
    a.table_append_int(7);
    a.table_append_string("");
    a.table_append_string(std::string("x\0y", 3));
    EXPECT_EQ(a.next_index, 3u);
    Hash* t = table_of(v);
    EXPECT_EQ(VYX_AsInt(VYX_HashGetInt(t, 0)), 7);
    EXPECT_EQ(VYX_GetType(VYX_HashGetInt(t, 1)), VT_STRING);  // empty text, not nil
    EXPECT_EQ(text_of(VYX_HashGetInt(t, 1)), "");
    EXPECT_EQ(text_of(VYX_HashGetInt(t, 2)), std::string("x\0y", 3));
    // Asking for a slot uses up a key even though nothing is stored: next_index goes from 3 to 4
    // and the record stays nil until the caller fills it.
    TObject* slot = a.table_append_slot();
    EXPECT_EQ(VYX_GetType(slot), VT_NIL);
    EXPECT_EQ(a.next_index, 4u);
}

TEST_F(TableWritersTest, ResultPairWriters) {
    TObject* result = local();
    TableRef r = TableRef::result_pair(L, result);
    r.table_set_int(0, -1);
    r.table_set_payload_text("bad\0hidden");
    r.table_set_string(2, std::string("a\0b", 3));
    r.table_set_named_string("name", std::string("n\0m", 3));
    Hash* t = table_of(result);
    EXPECT_EQ(VYX_AsInt(VYX_HashGetInt(t, 0)), -1);
    EXPECT_EQ(text_of(VYX_HashGetInt(t, 1)), "bad");  // stops at the first zero byte
    EXPECT_EQ(text_of(VYX_HashGetInt(t, 2)), std::string("a\0b", 3));
    EXPECT_EQ(r.table_get_string("name"), std::string("n\0m", 3));

    r.table_set_int(0, 0);  // overwrites through the existing slot
    EXPECT_EQ(VYX_AsInt(VYX_HashGetInt(t, 0)), 0);
    // Keys 0, 1, 2 and "name" make four entries; the second write to key 0 added none.
    EXPECT_EQ(VYX_HashCount(t), 4);
}

TEST_F(TableWritersTest, GetStringOfNonTextIsEmpty) {
    TObject* v = local();
    TableRef r(L, VYX_ForceTable(L, v, 4));
    VYX_SetInt(L, VYX_HashSetSZString(L, r.table, "num"), 5);
    VYX_ForceTable(L, VYX_HashSetSZString(L, r.table, "tab"), 1);
    // This creates the entry but gives it no value, so the read finds a nil record, while
    // "missing" has no entry at all.
    VYX_HashSetSZString(L, r.table, "nil");
    VYX_SetWString(L, VYX_HashSetSZString(L, r.table, "wide"), u"w");
    EXPECT_FALSE(r.table_get_string("num"));
    EXPECT_FALSE(r.table_get_string("tab"));
    EXPECT_FALSE(r.table_get_string("nil"));
    EXPECT_FALSE(r.table_get_string("missing"));
    EXPECT_EQ(r.table_get_string("wide"), "w");
}

TEST_F(TableWritersTest, PayloadAnyOfNullStoresNil) {
    TObject* result = local();
    TableRef r = TableRef::result_pair(L, result);
    r.table_set_int(0, 0);
    r.table_set_payload_any(nullptr);
    EXPECT_EQ(VYX_GetType(VYX_HashGetInt(table_of(result), 1)), VT_NIL);
}

}  // namespace
}  // namespace vyx::test
