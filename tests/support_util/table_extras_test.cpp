/*
 * Checks the helpers that append to a host table or set one fixed key in it. A TableAppender
 * carries the table together with the next integer key, and each append writes there and moves the
 * key on by one.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "util/table_extras.h"
#include "vyx/host.h"
#include "vyx/hostctl.h"
#include "vyx/value.h"

namespace {

// result owns the table and table is only a pointer into it, so freeing result in TearDown ends
// both.
class TableExtras : public ::testing::Test {
protected:
    VYX_State* L = vyx_current_state();
    TObject result;
    Hash* table = nullptr;
    void SetUp() override {
        vyx_init_nil(&result);
        table = VYX_ForceTable(L, &result, 4);
    }
    void TearDown() override { VYX_FreeObjectContent(L, &result); }
};

TEST_F(TableExtras, AppendersFillConsecutiveKeysFromTheNextIndex) {
    vyx::TableAppender app(L, table);
    // Appending starts from this key, not from the table's size: three appends fill 5, 6 and 7 and
    // leave 8, while key 4 stays absent.
    app.next_index = 5;
    vyx::table_append_int64(app, 10);
    // Too large for 32 bits, so a narrowed value would show up here.
    vyx::table_append_int64(app, int64_t{1} << 40);
    vyx::table_append_int64(app, -3);
    EXPECT_EQ(app.next_index, 8u);
    EXPECT_EQ(VYX_HashGetInt(table, 4), nullptr);
    EXPECT_EQ(VYX_AsInt64(VYX_HashGetInt(table, 5)), 10);
    EXPECT_EQ(VYX_AsInt64(VYX_HashGetInt(table, 6)), int64_t{1} << 40);
    EXPECT_EQ(VYX_AsInt64(VYX_HashGetInt(table, 7)), -3);
    EXPECT_EQ(VYX_GetType(VYX_HashGetInt(table, 6)), VT_INT64);
}

TEST_F(TableExtras, AppendTableAndText) {
    vyx::TableAppender app(L, table);
    char text[] = "copied";
    vyx::table_append_text(app, text);
    text[0] = 'X';  // the host keeps its own copy
    Hash* inner = vyx::table_append_table(app);
    ASSERT_NE(inner, nullptr);
    // The returned pointer is the very table stored in the outer slot, so entries added after the
    // append are visible through the outer table.
    VYX_SetInt(L, VYX_HashSetInt(L, inner, 0), 42);
    EXPECT_STREQ(VYX_AsString(VYX_HashGetInt(table, 0)), "copied");
    const TObject* slot = VYX_HashGetInt(table, 1);
    ASSERT_EQ(VYX_GetType(slot), VT_TABLE);
    EXPECT_EQ(vyx_payload_ptr(slot), inner);
    EXPECT_EQ(VYX_AsInt(VYX_HashGetInt(inner, 0)), 42);
    EXPECT_EQ(app.next_index, 2u);
}

TEST_F(TableExtras, PayloadInt64OverwritesKeyOne) {
    vyx::TableRef ref(L, table);
    vyx::table_set_payload_int64(ref, 1);
    // The second call replaces the value under key 1 instead of adding another entry.
    vyx::table_set_payload_int64(ref, 99);
    EXPECT_EQ(VYX_AsInt64(VYX_HashGetInt(table, 1)), 99);
    int32_t low = 0, high = 0;
    EXPECT_EQ(VYX_HashGetBounds(table, &low, &high), 1);
}

}  // namespace
