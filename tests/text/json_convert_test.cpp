// Host value <-> JSON conversion of the template plug-in (a facility no script function reaches,
// so it is tested here directly).
#include <gtest/gtest.h>

#include "render/json_convert.h"
#include "vyx/host.h"
#include "vyx/hostctl.h"

namespace vyx::text {
namespace {

using json = nlohmann::json;

// Owns one host record for a test. The record is made nil at once, so the destructor can free its
// content whether or not the test ever sets a value. Don't copy a Value: both copies would free
// the same content.
struct Value {
    Value() { vyx_init_nil(&v); }
    ~Value() { VYX_FreeObjectContent(nullptr, &v); }
    // Can be called again on a record that is already a table: the entries written earlier stay,
    // which the tests below use to add one key at a time.
    Hash* table() { return VYX_ForceTable(nullptr, &v, 4); }
    TObject v;
};

TEST(JsonConvert, Scalars) {
    Value v;
    VYX_SetInt(nullptr, &v.v, 5);
    EXPECT_EQ(value_to_json(&v.v), json(5));
    VYX_SetBool(nullptr, &v.v, 1);
    // The JSON library keeps booleans and numbers apart, so this would fail if the host's boolean
    // came out as 1.
    EXPECT_EQ(value_to_json(&v.v), json(true));
    VYX_SetReal(nullptr, &v.v, 1.5);
    EXPECT_EQ(value_to_json(&v.v), json(1.5));
    // A whole real stays a floating-point number (== would also accept the integer 1).
    VYX_SetReal(nullptr, &v.v, 1.0);
    EXPECT_TRUE(value_to_json(&v.v).is_number_float());
    VYX_SetString(nullptr, &v.v, "\xd6\xd0");  // host text: one Chinese character
    EXPECT_EQ(value_to_json(&v.v), json("\xe4\xb8\xad"));
    VYX_SetBin(nullptr, &v.v, "\x01\xab", 2);
    // A binary becomes text of two upper-case hexadecimal digits per byte.
    EXPECT_EQ(value_to_json(&v.v), json("01AB"));
    VYX_SetInt64(nullptr, &v.v, 1LL << 40);
    EXPECT_EQ(value_to_json(&v.v), json(1LL << 40));
    VYX_SetWString(nullptr, &v.v, u"w\u4e2d");
    EXPECT_EQ(value_to_json(&v.v), json("w\xe4\xb8\xad"));
    VYX_SetNil(nullptr, &v.v);
    EXPECT_TRUE(value_to_json(&v.v).is_null());
}

TEST(JsonConvert, TablesSplitIntoArrayAndObjectParts) {
    Value gaps;
    VYX_SetInt(nullptr, VYX_HashSetInt(nullptr, gaps.table(), 0), 1);
    VYX_SetInt(nullptr, VYX_HashSetInt(nullptr, gaps.table(), 2), 3);
    VYX_SetInt(nullptr, VYX_HashSetInt(nullptr, gaps.table(), -1), 9);  // negative keys are left out
    // The missing key 1 is filled with null, so that an element's position in the array is still
    // its key.
    EXPECT_EQ(value_to_json(&gaps.v), json::parse("[1,null,3]"));

    Value both;
    VYX_SetInt(nullptr, VYX_HashSetInt(nullptr, both.table(), 0), 1);
    VYX_SetString(nullptr, VYX_HashSetSZString(nullptr, both.table(), "a"), "x");
    // JSON has no container for integer and string keys together, so a mixed table becomes an
    // object with one member for each part.
    EXPECT_EQ(value_to_json(&both.v), json::parse(R"({"__kqarray0":[1],"__kqarray1":{"a":"x"}})"));

    Value outer;
    VYX_DupObject(nullptr, VYX_HashSetSZString(nullptr, outer.table(), "t"), &both.v, 1);
    VYX_ForceTable(nullptr, VYX_HashSetSZString(nullptr, outer.table(), "empty"), 1);
    // Inside another table the two parts are named after the key, giving "t__kqarray0" and
    // "t__kqarray1" and no plain "t". The empty table under "empty" leaves no member at all.
    EXPECT_EQ(value_to_json(&outer.v), json::parse(R"({"t__kqarray0":[1],"t__kqarray1":{"a":"x"}})"));

    Value empty;
    empty.table();
    EXPECT_TRUE(value_to_json(&empty.v).is_null());

    Value far;
    // Filling the gap below this key with nulls would take two billion elements, so the key
    // becomes an object member named by its digits.
    VYX_SetInt(nullptr, VYX_HashSetInt(nullptr, far.table(), 2000000000), 1);
    EXPECT_EQ(value_to_json(&far.v), json::parse(R"({"2000000000":1})"));
}

TEST(JsonConvert, MatrixRowsBecomeObjects) {
    Value m;
    // Two rows of two columns take six cells, because the first two hold the column titles. Row r,
    // column c is at 2 + r * 2 + c: "b", in row 1 and column 0, is cell 4.
    MatrixData* data = VYX_NewMatrix(nullptr, 2, 2);
    VYX_SetString(nullptr, &data->cells[0], "name");
    // A title need not be text: the integer 7 becomes the member name "7".
    VYX_SetInt(nullptr, &data->cells[1], 7);
    VYX_SetString(nullptr, &data->cells[2], "a");
    VYX_SetReal(nullptr, &data->cells[3], 1.0);
    VYX_SetString(nullptr, &data->cells[4], "b");
    VYX_SetInt(nullptr, &data->cells[5], 2);
    // The record is nil until here, so setting type and payload by hand loses nothing; from now on
    // the matrix belongs to m.
    m.v.type = VT_MATRIX;
    vyx_set_payload_ptr(&m.v, data);
    json rows = value_to_json(&m.v);
    EXPECT_EQ(rows, json::parse(R"([{"name":"a","7":1.0},{"name":"b","7":2}])"));
    EXPECT_TRUE(rows[0]["7"].is_number_float());  // the real cell, not an integer 1
    EXPECT_TRUE(rows[1]["7"].is_number_integer());
}

TEST(JsonConvert, JsonBackToHostValues) {
    Value v;
    json_to_value(nullptr, json::parse(R"({"a":[1,2.5,"s",true,null],"big":4294967297,"__kqarray0":[]})"), &v.v);
    char* text = VYX_ObjToStr(nullptr, &v.v, 0);
    // Members come out sorted by name because the JSON library's objects are ordered. True becomes
    // 1, and 4294967297, which is 2^32 + 1, keeps only its low 32 bits and becomes 1. "__kqarray0"
    // stays an ordinary key: the split made by value_to_json is not joined again.
    EXPECT_STREQ(text, "array(\"__kqarray0\":(),\"a\":(1,2.5,\"s\",1,NIL),\"big\":1)");
    VYX_Free(text);
    Value target;
    Value item;
    VYX_SetInt(nullptr, &item.v, 4);
    // The target is still nil here, so the call also has to turn it into a table.
    EXPECT_TRUE(table_set_copy(nullptr, &target.v, "k", &item.v));
    // The cast selects the overload that takes a Hash; a null table is refused with false.
    EXPECT_FALSE(table_set_copy(nullptr, static_cast<Hash*>(nullptr), "k", &item.v));
    EXPECT_EQ(VYX_AsInt(VYX_HashGetSZString(nullptr, static_cast<Hash*>(vyx_payload_ptr(&target.v)), "k")), 4);
}

}  // namespace
}  // namespace vyx::text
