/*
 * Tests how a pair of optional keys becomes a walk over a host table: all elements, a range of
 * integer keys, a single key, or the elements of a table given as key. The first tests parse a
 * pair into a selector and draw steps until an empty one comes, or look at its mode and size hint.
 * The later ones pass one pair per nesting level to select_into_table and inspect the table it
 * builds. Tables and keys are fixture locals, so the pointers held by selectors stay valid through
 * the test body.
 */
#include <limits>

#include "host_fixture.h"
#include "value/table_selector.h"

namespace vyx::test {
namespace {

class SelectorTest : public HostTest {
protected:
    // Keys of every node a selector yields; an empty result is written as "-".
    std::vector<std::string> walk(Hash* t, const TObject* a, const TObject* b) {
        SelectorKeys keys{a, b};
        TableSelector s;
        selector_parse(s, t, &keys);
        std::vector<std::string> out;
        // A walk that never ends fails the test after 1000 steps instead of hanging it; the tables
        // here have nine elements at most.
        for (int guard = 0; guard < 1000; ++guard) {
            SelectorStep step = selector_next(s);
            if (!step) return out;
            // A null node inside a valid step means the key was asked for but is absent, which
            // differs from the end of the walk.
            if (!*step) {
                out.push_back("-");
                continue;
            }
            const TObject* key = &(*step)->key;
            out.push_back(VYX_GetType(key) == VT_STRBLOCK ? std::string(VYX_AsString(key))
                                                         : std::to_string(VYX_AsInt(key)));
        }
        ADD_FAILURE() << "walk does not end";
        return out;
    }
    using Keys = std::vector<std::string>;
};

TEST_F(SelectorTest, PairsSelectByTheParseRules) {
    // Key 8 is left out on purpose: the range 7 to 9 passes over it silently, while asking for 8
    // alone yields one empty result.
    TObject* v = int_table({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {9, 9}});
    Hash* t = table_of(v);
    struct Case {
        const char* name;
        // A null pointer means the key was not given and nil() means it was given as nil. The two
        // differ: (nil, nil) selects everything, (nil, none) selects nothing.
        const TObject* a;
        const TObject* b;
        Keys expected;
        int32_t mode;
    };
    const Case cases[] = {
        {"(nil, nil) all", nil(), nil(), {"0", "1", "2", "3", "4", "5", "6", "7", "9"}, SEL_ALL},
        {"(none, none) all", nullptr, nullptr, {"0", "1", "2", "3", "4", "5", "6", "7", "9"}, SEL_ALL},
        {"(nil, none) nothing", nil(), nullptr, {}, SEL_NONE},
        {"(none, 3) nothing", nullptr, num(3), {}, SEL_NONE},
        {"(nil, 5) 0..5", nil(), num(5), {"0", "1", "2", "3", "4", "5"}, SEL_RANGE},
        {"(3, nil) 3..largest", num(3), nil(), {"3", "4", "5", "6", "7", "9"}, SEL_RANGE},
        {"(7, 9) skips absent", num(7), real(9.0), {"7", "9"}, SEL_RANGE},
        {"(7, \"x\") key 7", num(7), str("x"), {"7"}, SEL_NUMBER_KEY},
        {"(8) absent key", num(8), nullptr, {"-"}, SEL_NUMBER_KEY},
        {"(2.0) number key", real(2.0), nullptr, {"2"}, SEL_NUMBER_KEY},
        {"(nil, \"x\") nothing", nil(), str("x"), {}, SEL_NONE},
        {"(range reversed)", num(5), num(2), {}, SEL_RANGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walk(t, c.a, c.b), c.expected);
        SelectorKeys keys{c.a, c.b};
        TableSelector s;
        // The mode tells apart walks that look alike: a reversed range such as 5 to 2 yields
        // nothing but is still SEL_RANGE, not SEL_NONE.
        EXPECT_EQ(selector_parse(s, t, &keys).mode, c.mode);
    }
}

TEST_F(SelectorTest, AllElementsWalkStringKeysThenNodes) {
    TObject* v = local();
    Hash* t = VYX_ForceTable(L, v, 4);
    // Text and integer keys are added in turn, a, 0, b, 1, so the expected order a, b, 0, 1 can
    // only come from walking the text keys first.
    VYX_SetInt(L, VYX_HashSetSZString(L, t, "a"), 1);
    VYX_SetInt(L, VYX_HashSetInt(L, t, 0), 2);
    VYX_SetInt(L, VYX_HashSetSZString(L, t, "b"), 3);
    VYX_SetInt(L, VYX_HashSetInt(L, t, 1), 4);
    EXPECT_EQ(walk(t, nullptr, nullptr), (Keys{"a", "b", "0", "1"}));
    // A text key selects one element and the second key is ignored, so 1 does not appear.
    EXPECT_EQ(walk(t, str("b"), num(1)), (Keys{"b"}));
    EXPECT_EQ(walk(t, wstr(u"a"), nullptr), (Keys{"a"}));
    EXPECT_EQ(walk(t, str("zz"), nullptr), (Keys{"-"}));
}

TEST_F(SelectorTest, KeyTableYieldsItsOwnElements) {
    TObject* data = int_table({{0, 100}, {1, 101}, {2, 102}});
    TObject* key_table = int_table({{5, 2}, {6, 0}});
    // The values 2 and 0 would be keys of data, but the walk yields the nodes of the key table, 5
    // and 6. Looking the values up in data is not part of the walk.
    EXPECT_EQ(walk(table_of(data), key_table, nullptr), (Keys{"5", "6"}));
}

TEST_F(SelectorTest, CountsAreSizeHints) {
    TObject* v = int_table({{2, 0}, {3, 0}, {4, 0}});
    Hash* t = table_of(v);
    auto count = [&](const TObject* a, const TObject* b) {
        SelectorKeys keys{a, b};
        TableSelector s;
        return selector_count(selector_parse(s, t, &keys));
    };
    // The hint is upper minus lower, 4 - 2 = 2, although three keys match, so it must not be taken
    // as an exact count.
    EXPECT_EQ(count(num(2), num(4)), 2);
    EXPECT_EQ(count(str("k"), nullptr), 1);
    EXPECT_EQ(count(nullptr, nullptr), t->node_count);
    // A reversed range would give 1 - 5 = -4; the hint stops at 0.
    EXPECT_EQ(count(num(5), num(1)), 0);
    // The difference is the largest int32 plus 2, which does not fit, so the hint is held at the
    // largest int32.
    EXPECT_EQ(count(num(-2), num(std::numeric_limits<int32_t>::max())),
              std::numeric_limits<int32_t>::max());
    SelectorKeys keys{num(2), num(4)};
    TableSelector s;
    EXPECT_TRUE(selector_is_range(selector_parse(s, t, &keys)));
    keys = {num(2), nullptr};
    // The same selector is parsed again, so nothing of the earlier range may remain in it.
    EXPECT_FALSE(selector_is_range(selector_parse(s, t, &keys)));
}

TEST_F(SelectorTest, RangesReachingTheLargestKeyEnd) {
    const int32_t max = std::numeric_limits<int32_t>::max();
    TObject* v = int_table({{0, 0}, {5, 5}, {max - 1, 1}, {max, 2}});
    Hash* t = table_of(v);
    const Keys all{"0", "5", std::to_string(max - 1), std::to_string(max)};
    // The upper bound is the largest int32, so stepping to the next key after it would overflow;
    // the walk must notice its end before that.
    EXPECT_EQ(walk(t, num(0), num(max)), all);
    EXPECT_EQ(walk(t, num(1), nil()), (Keys{"5", std::to_string(max - 1), std::to_string(max)}));
    EXPECT_EQ(walk(t, num(max - 1), nil()), (Keys{std::to_string(max - 1), std::to_string(max)}));
    // The distance from the smallest int32 to 5 does not fit in an int32 either, yet the walk
    // finds the two present keys.
    EXPECT_EQ(walk(t, num(std::numeric_limits<int32_t>::min()), num(5)), (Keys{"0", "5"}));
}

TEST_F(SelectorTest, SelectIntoTableRenumbersAndDescends) {
    // rows: a table of tables, each with an "x" member
    TObject* rows = local();
    Hash* t = VYX_ForceTable(L, rows, 4);
    for (int i = 0; i < 3; ++i) {
        Hash* row = VYX_ForceTable(L, VYX_HashSetInt(L, t, 10 + i), 2);
        VYX_SetInt(L, VYX_HashSetSZString(L, row, "x"), 100 + i);
        VYX_SetInt(L, VYX_HashSetSZString(L, row, "y"), 200 + i);
    }
    // One pair per level, passed as a begin and end pointer: take every row, then "x" of each.
    // Rows 10, 11 and 12 give 100, 101 and 102 under keys 0, 1 and 2.
    SelectorKeys levels[] = {{nullptr, nullptr}, {str("x"), nullptr}};
    TObject* out = local();
    select_into_table(L, t, out, levels, levels + 2);
    ASSERT_EQ(VYX_GetType(out), VT_TABLE);
    Hash* r = table_of(out);
    EXPECT_EQ(VYX_HashCount(r), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(VYX_AsInt(VYX_HashGetInt(r, i)), 100 + i);

    // one level, a range: renumbered from 0
    SelectorKeys range[] = {{num(11), num(12)}};
    TObject* out2 = local();
    select_into_table(L, t, out2, range, range + 1);
    EXPECT_EQ(VYX_HashCount(table_of(out2)), 2);
    EXPECT_EQ(VYX_GetType(VYX_HashGetInt(table_of(out2), 0)), VT_TABLE);

    // one level, one key: the element itself
    SelectorKeys key[] = {{num(12), nullptr}};
    TObject* out3 = local();
    select_into_table(L, t, out3, key, key + 1);
    // With a single key at the only level the row itself is the result, not a table holding it;
    // row 12 was built with i = 2, so y is 202.
    EXPECT_EQ(VYX_AsInt(VYX_HashGetSZString(L, table_of(out3), "y")), 202);
}

TEST_F(SelectorTest, StringKeyedRowsKeepTheirKeys) {
    TObject* rows = local();
    Hash* t = VYX_ForceTable(L, rows, 4);
    Hash* row = VYX_ForceTable(L, VYX_HashSetSZString(L, t, "first"), 2);
    VYX_SetInt(L, VYX_HashSetInt(L, row, 0), 7);
    // Integer row keys are renumbered, but a text key is kept, so the result is {"first":7}.
    SelectorKeys levels[] = {{nullptr, nullptr}, {num(0), nullptr}};
    TObject* out = local();
    select_into_table(L, t, out, levels, levels + 2);
    EXPECT_EQ(VYX_AsInt(VYX_HashGetSZString(L, table_of(out), "first")), 7);
}

TEST_F(SelectorTest, NonTableAtAnInnerLevelAbortsKeepingWhatWasBuilt) {
    TObject* rows = local();
    Hash* t = VYX_ForceTable(L, rows, 4);
    VYX_SetInt(L, VYX_HashSetSZString(L, VYX_ForceTable(L, VYX_HashSetInt(L, t, 0), 1), "x"), 1);
    // Row 0 is copied before this one throws, and row 2 is never reached, so the result holds one
    // element with value 1.
    VYX_SetInt(L, VYX_HashSetInt(L, t, 1), 5);  // not a table
    VYX_SetInt(L, VYX_HashSetSZString(L, VYX_ForceTable(L, VYX_HashSetInt(L, t, 2), 1), "x"), 3);
    SelectorKeys levels[] = {{nullptr, nullptr}, {str("x"), nullptr}};
    TObject* out = local();
    try {
        select_into_table(L, t, out, levels, levels + 2);
        FAIL() << "expected invalid_array_object";
    } catch (const invalid_array_object& e) {
        EXPECT_STREQ(e.what(), "\"object is not array\"");
    }
    // The partly built result is still a proper table after the exception, and the fixture
    // releases it like any other local.
    ASSERT_EQ(VYX_GetType(out), VT_TABLE);
    EXPECT_EQ(VYX_AsInt(VYX_HashGetInt(table_of(out), 0)), 1);
    EXPECT_EQ(VYX_HashCount(table_of(out)), 1);

    // a missing key at an inner level aborts too
    SelectorKeys missing[] = {{num(9), nullptr}, {str("x"), nullptr}};
    // There is no row 9, so the first level has nothing to descend into for "x".
    EXPECT_THROW(select_into_table(L, t, local(), missing, missing + 2), invalid_array_object);
}

}  // namespace
}  // namespace vyx::test
