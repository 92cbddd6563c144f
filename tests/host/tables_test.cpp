// Tables: key order, lookups, tombstones, bounds and size.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Integer keys in node-array order, skipping string keys and tombstones.
std::vector<int32_t> int_keys_in_node_order(const Hash* t) {
    std::vector<int32_t> keys;
    // node_count takes in string entries and tombstones as well, so the key type decides which
    // nodes count.
    for (int32_t i = 0; i < t->node_count; ++i)
        if (t->nodes[i].key.type == VT_INT) keys.push_back(vyx_payload_int(&t->nodes[i].key));
    return keys;
}

std::string key_name(const char* prefix, unsigned n) {
    std::string s = prefix;
    s += std::to_string(n);
    return s;
}

std::vector<std::string> string_keys_in_order(const Hash* t) {
    std::vector<std::string> keys;
    // order lists the string entries alone, in insertion order, by pointing at their nodes; an
    // integer key found here would fail the type check.
    for (int32_t i = 0; i < t->order_count; ++i) {
        const HashNode* n = t->order[i];
        EXPECT_EQ(n->key.type, VT_STRBLOCK);
        keys.push_back(static_cast<const StringBlock*>(vyx_payload_ptr(&n->key))->text);
    }
    return keys;
}

// holder owns the table and t is only a pointer into it. set_int and set_text write through the
// slot that the insertion returns, so they serve as both insert and overwrite. Some tests point t
// at another table, and the two helpers then work on that one.
struct TableFixture : ::testing::Test {
    Value holder;
    Hash* t = nullptr;
    void SetUp() override { t = VYX_ForceTable(nullptr, holder.get(), 4); }
    void set_int(int32_t k, int32_t v) { VYX_SetInt(nullptr, VYX_HashSetInt(nullptr, t, k), v); }
    void set_text(const char* k, int32_t v) { VYX_SetInt(nullptr, VYX_HashSetSZString(nullptr, t, k), v); }
};

}  // namespace

TEST_F(TableFixture, StringKeysKeepInsertionOrderAndIntegerKeysAscend) {
    set_text("b", 1);
    set_int(5, 50);
    set_text("a", 2);
    set_int(1, 10);
    set_int(3, 30);
    set_text("c", 3);
    set_int(-2, -20);
    EXPECT_EQ(string_keys_in_order(t), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(int_keys_in_node_order(t), (std::vector<int32_t>{-2, 1, 3, 5}));
    EXPECT_EQ(t->node_count, 7);
    for (int32_t k : {-2, 1, 3, 5}) EXPECT_EQ(VYX_AsInt(VYX_HashGetInt(t, k)), k * 10);
    EXPECT_EQ(VYX_AsInt(VYX_HashGetSZString(nullptr, t, "a")), 2);
    // A lookup's value record sits 18 bytes after its key record.
    TObject* v = VYX_HashGetSZString(nullptr, t, "c");
    auto* node = reinterpret_cast<HashNode*>(reinterpret_cast<char*>(v) - 18);
    EXPECT_STREQ(static_cast<StringBlock*>(vyx_payload_ptr(&node->key))->text, "c");
}

TEST_F(TableFixture, ExistingKeysAnswerTheirSlot) {
    TObject* first = VYX_HashSetSZString(nullptr, t, "k");
    VYX_SetInt(nullptr, first, 1);
    // Asking again for a key hands back the same slot, not a second entry, so the count below is 2
    // after three calls.
    EXPECT_EQ(VYX_HashSetSZString(nullptr, t, "k"), first);
    TObject* fresh = VYX_HashSetInt(nullptr, t, 9);
    EXPECT_EQ(fresh->type, VT_NIL);
    EXPECT_EQ(fresh->ownership, VYX_OWNED);
    EXPECT_EQ(VYX_HashCount(t), 2);
}

TEST_F(TableFixture, NumericKeysNormaliseToInt32) {
    set_int(2, 20);
    set_text("x", 1);
    struct Case {
        const char* what;
        void (*make)(TObject*);
        bool found;
    };
    // A numeric key matches when it is exactly an int32. Cutting 2^32+2 to 32 bits would give 2
    // and a false hit, so it has to be refused by range; 2.5 is refused because it is not whole.
    // Wide text and a string block both find the plain string key.
    const Case cases[] = {
        {"real 2.0", [](TObject* v) { VYX_SetReal(nullptr, v, 2.0); }, true},
        {"int64 2", [](TObject* v) { VYX_SetInt64(nullptr, v, 2); }, true},
        {"real 2.5", [](TObject* v) { VYX_SetReal(nullptr, v, 2.5); }, false},
        {"int64 2^32+2", [](TObject* v) { VYX_SetInt64(nullptr, v, (INT64_C(1) << 32) + 2); }, false},
        {"wide x", [](TObject* v) { VYX_SetWString(nullptr, v, u"x"); }, true},
        {"block x", [](TObject* v) { VYX_SetStringBlock(nullptr, v, "x", 1); }, true},
        {"nil", [](TObject* v) { VYX_SetNil(nullptr, v); }, false},
    };
    for (const Case& c : cases) {
        Value key;
        c.make(key.get());
        EXPECT_EQ(VYX_HashGet(nullptr, t, key.get()) != nullptr, c.found) << c.what;
    }
    Value real_key;
    VYX_SetReal(nullptr, real_key.get(), 7.0);
    // The real 7.0 is turned into the integer key on insertion too, so the integer lookup below
    // finds it.
    VYX_SetInt(nullptr, VYX_HashSet(nullptr, t, real_key.get()), 70);
    EXPECT_EQ(VYX_AsInt(VYX_HashGetInt(t, 7)), 70);
    vyx_release_thread_arena();
}

TEST_F(TableFixture, DeletionLeavesTombstonesAndUpdatesBounds) {
    int32_t lo = 0, hi = 0;
    // Without integer keys the bounds are -1 and -1 and the count is 0; the count tells this apart
    // from a table whose key really is -1.
    EXPECT_EQ(VYX_HashGetBounds(t, &lo, &hi), 0);
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, -1);
    EXPECT_EQ(t->list_truth, 0u);

    for (int32_t k = 0; k < 5; ++k) set_int(k, k);
    set_text("s", 1);
    EXPECT_NE(t->list_truth, 0u);
    // Five, not six: the string entry does not count towards the integer bounds.
    EXPECT_EQ(VYX_HashGetIntIndex(t, &lo, &hi, -1), 5);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 4);

    Value key;
    VYX_SetInt(nullptr, key.get(), 4);
    EXPECT_EQ(VYX_HashDelete(nullptr, t, key.get()), 1);
    EXPECT_EQ(VYX_HashDelete(nullptr, t, key.get()), 0);
    VYX_SetInt(nullptr, key.get(), 0);
    // With 4 and now 0 gone, both ends of the run have moved, and the bounds below have to shrink
    // to 1 and 3.
    VYX_HashDelete(nullptr, t, key.get());
    EXPECT_EQ(t->node_count, 6);  // tombstones stay until the next insertion compacts
    EXPECT_EQ(t->nodes[0].key.type, VT_NIL);
    // Six nodes less two tombstones leave keys 1, 2, 3 and s.
    EXPECT_EQ(VYX_HashCount(t), 4);
    EXPECT_EQ(VYX_HashGetBounds(t, &lo, &hi), 3);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 3);
    EXPECT_EQ(VYX_HashGetInt(t, 4), nullptr);

    VYX_SetString(nullptr, key.get(), "s");
    EXPECT_EQ(VYX_HashDelete(nullptr, t, key.get()), 1);
    // The order list drops a deleted string at once, although a node may stay behind as a
    // tombstone.
    EXPECT_EQ(t->order_count, 0);
    for (int32_t k : {1, 2, 3}) {
        VYX_SetInt(nullptr, key.get(), k);
        VYX_HashDelete(nullptr, t, key.get());
    }
    EXPECT_EQ(VYX_HashGetBounds(t, &lo, &hi), 0);
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(t->list_truth, 0u);
}

TEST_F(TableFixture, RandomOperationsMatchAModel) {
    // A fixed seed gives the same sequence of operations on each run, so a failure can be
    // repeated.
    std::mt19937 rng(12345);
    std::map<int32_t, int32_t> ints;
    std::vector<std::pair<std::string, int32_t>> texts;  // insertion order
    for (int step = 0; step < 20000; ++step) {
        int op = static_cast<int>(rng() % 4);
        // Keys run from -100 to 299; the cast comes before the subtraction so that it is done in
        // signed arithmetic.
        int32_t k = static_cast<int32_t>(rng() % 400) - 100;
        std::string s = key_name("k", rng() % 300);
        Value key;
        if (op == 0) {
            set_int(k, step);
            ints[k] = step;
        } else if (op == 1) {
            set_text(s.c_str(), step);
            auto it = std::find_if(texts.begin(), texts.end(), [&](auto& p) { return p.first == s; });
            // An overwrite keeps its place in the order; only a new name, or one that was deleted
            // before, goes to the end.
            if (it == texts.end()) texts.emplace_back(s, step);
            else it->second = step;
        } else if (op == 2) {
            VYX_SetInt(nullptr, key.get(), k);
            // Erasing from the model returns 1 or 0, so this one line both updates the model and
            // gives the expected answer.
            EXPECT_EQ(VYX_HashDelete(nullptr, t, key.get()), ints.erase(k) ? 1 : 0);
        } else {
            VYX_SetString(nullptr, key.get(), s.c_str());
            auto it = std::find_if(texts.begin(), texts.end(), [&](auto& p) { return p.first == s; });
            EXPECT_EQ(VYX_HashDelete(nullptr, t, key.get()), it != texts.end() ? 1 : 0);
            if (it != texts.end()) texts.erase(it);
        }
    }
    std::vector<int32_t> expected_ints;
    for (auto& [k, v] : ints) {
        expected_ints.push_back(k);
        EXPECT_EQ(VYX_AsInt(VYX_HashGetInt(t, k)), v);
    }
    EXPECT_EQ(int_keys_in_node_order(t), expected_ints);
    std::vector<std::string> expected_texts;
    for (auto& [s, v] : texts) {
        expected_texts.push_back(s);
        EXPECT_EQ(VYX_AsInt(VYX_HashGetSZString(nullptr, t, s.c_str())), v);
    }
    EXPECT_EQ(string_keys_in_order(t), expected_texts);
    EXPECT_EQ(VYX_HashCount(t), static_cast<int32_t>(ints.size() + texts.size()));
    int32_t lo = 0, hi = 0;
    EXPECT_EQ(VYX_HashGetBounds(t, &lo, &hi), static_cast<int32_t>(ints.size()));
    if (!ints.empty()) {
        EXPECT_EQ(lo, ints.begin()->first);
        EXPECT_EQ(hi, ints.rbegin()->first);
    }
}

// List-like tables find integer keys by position until an insertion or erasure breaks the run;
// operations that mostly extend the run at either end, with a few that break it, must agree with
// a model throughout, in the table and in copies of it.
TEST_F(TableFixture, ListLikeOperationsMatchAModel) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        Value fresh;
        // The helpers now write to fresh, which ends with this pass of the loop, so t has to be
        // set again before each pass uses it.
        t = VYX_ForceTable(nullptr, fresh.get(), 0);
        std::mt19937 rng(seed);
        std::map<int32_t, int32_t> ints;
        int32_t texts = 0;
        // Seed 19 gives 20 per mille, about 60 of 3000 steps, and seed 20 gives 1, about 3, so the
        // seeds cover both long runs and often broken ones.
        const unsigned breaking = 1 + seed % 20;  // per mille of steps that may break the run
        // An ASSERT that fails in here leaves the lambda, not the test, so the steps after it
        // still run.
        auto check = [&](const Hash* h) {
            ASSERT_EQ(int_keys_in_node_order(h).size(), ints.size());
            for (auto& [k, v] : ints) ASSERT_EQ(VYX_AsInt(VYX_HashGetInt(const_cast<Hash*>(h), k)), v) << k;
            const int32_t lo = ints.empty() ? 0 : ints.begin()->first;
            const int32_t hi = ints.empty() ? 0 : ints.rbegin()->first;
            // Probes just outside both ends, where a lookup by position could be off by one, and
            // the extremes, where the distance from lo can exceed an int32: with lo at -5,
            // INT32_MAX is 2147483652 places away.
            for (int32_t k : {lo - 2, lo - 1, hi + 1, hi + 2, INT32_MIN, INT32_MAX}) {
                if (!ints.count(k)) {
                    ASSERT_EQ(VYX_HashGetInt(const_cast<Hash*>(h), k), nullptr) << k;
                }
            }
            ASSERT_EQ(VYX_HashCount(const_cast<Hash*>(h)), static_cast<int32_t>(ints.size()) + texts);
        };
        for (int step = 0; step < 3000; ++step) {
            const unsigned r = rng() % 1000;
            const int32_t lo = ints.empty() ? 0 : ints.begin()->first;
            // hi is -1 for an empty table so that the first append makes key 0 and the first
            // prepend key -1.
            const int32_t hi = ints.empty() ? -1 : ints.rbegin()->first;
            int32_t k;
            if (r < breaking) {
                const unsigned what = rng() % 4;
                if (what == 0) {
                    // The step number makes the name unique, and string entries are not deleted in
                    // this test, so a plain counter is model enough.
                    set_text(key_name("s", static_cast<unsigned>(step)).c_str(), step);
                    ++texts;
                    continue;
                }
                if (what == 1 && !ints.empty()) {
                    Value key;
                    // The key is drawn from lo to hi inclusive and may already be missing in a
                    // gap; then both sides answer 0. With lo -3 and hi 4 the remainder is 0 to 7.
                    VYX_SetInt(nullptr, key.get(), lo + static_cast<int32_t>(rng() % (hi - lo + 1)));
                    EXPECT_EQ(VYX_HashDelete(nullptr, t, key.get()), ints.erase(VYX_AsInt(key.get())) ? 1 : 0);
                    continue;
                }
                // At least one key is skipped, which breaks the run: with hi at 9 the new key is
                // 11 to 15, and with lo at 0 it is -2 to -6. An empty table drawn for deletion
                // also comes here and takes the lower branch.
                k = what == 2 ? hi + 2 + static_cast<int32_t>(rng() % 5) : lo - 2 - static_cast<int32_t>(rng() % 5);
            } else {
                k = r % 4 == 0 ? lo - 1 : hi + 1;
            }
            set_int(k, step);
            ints[k] = step;
            if (step % 500 == 0) check(t);
        }
        check(t);
        Value copy;
        VYX_DupObject(nullptr, copy.get(), &fresh.v, 1);
        check(static_cast<Hash*>(vyx_payload_ptr(copy.get())));
    }
}

// Small tables find their keys by comparing them one by one and carry no lookup index; an
// insertion past the limit (8 entries besides integer keys found by position) builds the index.
// Random insertions, overwrites and erasures on a small key space, keys with gaps (so integer
// keys need a lookup too) and string keys, must agree with a model whether the table is below,
// at or past the limit, and so must deep copies of it.
TEST_F(TableFixture, SmallTablesAcrossTheIndexLimitMatchAModel) {
    // Has to equal the limit the table itself uses, or the index assertions below no longer hold.
    constexpr size_t kLimit = 8;
    const int32_t int_keys[] = {-7, 0, 2, 3, 9, 40, 41, 1000, INT32_MIN, INT32_MAX};
    for (unsigned seed = 1; seed <= 60; ++seed) {
        Value fresh;
        t = VYX_ForceTable(nullptr, fresh.get(), static_cast<int32_t>(seed % 19));  // hints 0 to 18
        std::mt19937 rng(seed);
        std::map<int32_t, int32_t> ints;
        std::vector<std::pair<std::string, int32_t>> texts;  // insertion order
        const unsigned key_space = 3 + seed % 10;             // string keys in play
        auto check = [&](Hash* h, const char* what) {
            for (int32_t k : int_keys) {
                TObject* v = VYX_HashGetInt(h, k);
                if (ints.count(k)) {
                    ASSERT_NE(v, nullptr) << what << " int " << k;
                    ASSERT_EQ(VYX_AsInt(v), ints[k]) << what << " int " << k;
                } else {
                    ASSERT_EQ(v, nullptr) << what << " int " << k;
                }
            }
            std::vector<std::string> expected;
            // key_space is at most 12, so names go up to col11 and col12 is a lookup that has to
            // miss.
            for (unsigned n = 0; n < 13; ++n) {
                const std::string name = key_name("col", n);
                auto it = std::find_if(texts.begin(), texts.end(), [&](auto& p) { return p.first == name; });
                TObject* v = VYX_HashGetSZString(nullptr, h, name.c_str());
                if (it == texts.end()) {
                    ASSERT_EQ(v, nullptr) << what << " " << name;
                } else {
                    ASSERT_NE(v, nullptr) << what << " " << name;
                    ASSERT_EQ(VYX_AsInt(v), it->second) << what << " " << name;
                }
            }
            for (auto& [name, v] : texts) expected.push_back(name);
            ASSERT_EQ(string_keys_in_order(h), expected) << what;
            std::vector<int32_t> expected_ints;
            for (auto& [k, v] : ints) expected_ints.push_back(k);
            ASSERT_EQ(int_keys_in_node_order(h), expected_ints) << what;
            ASSERT_EQ(VYX_HashCount(h), static_cast<int32_t>(ints.size() + texts.size())) << what;
        };
        bool grew_past = false;
        for (int step = 0; step < 400; ++step) {
            const unsigned op = rng() % 10;
            Value key;
            if (op < 3) {
                const int32_t k = int_keys[rng() % std::size(int_keys)];
                set_int(k, step);
                ints[k] = step;
            } else if (op < 7) {
                const std::string name = key_name("col", rng() % key_space);
                set_text(name.c_str(), step);
                auto it = std::find_if(texts.begin(), texts.end(), [&](auto& p) { return p.first == name; });
                if (it == texts.end()) texts.emplace_back(name, step);
                else it->second = step;
            } else if (op < 8) {
                const int32_t k = int_keys[rng() % std::size(int_keys)];
                VYX_SetInt(nullptr, key.get(), k);
                ASSERT_EQ(VYX_HashDelete(nullptr, t, key.get()), ints.erase(k) ? 1 : 0);
            } else {
                const std::string name = key_name("col", rng() % key_space);
                VYX_SetString(nullptr, key.get(), name.c_str());
                auto it = std::find_if(texts.begin(), texts.end(), [&](auto& p) { return p.first == name; });
                ASSERT_EQ(VYX_HashDelete(nullptr, t, key.get()), it != texts.end() ? 1 : 0);
                if (it != texts.end()) texts.erase(it);
            }
            // Entries the index would hold: integer keys only once they are no longer found by
            // position. Never past the limit: no index at all; past it: an index.
            const size_t indexed = texts.size() + (t->int_keys_indexed ? ints.size() : 0);
            // Once an index has been built, deletions may take the count back under the limit with
            // the index still there, so its absence is checked only up to the first crossing.
            if (indexed > kLimit) grew_past = true;
            if (!grew_past) {
                ASSERT_EQ(t->index, nullptr) << "seed " << seed << " step " << step;
            }
            // With six strings and four integer keys the count is 6 while integers are found by
            // position, and 10 once they are indexed; then the index must exist.
            if (indexed > kLimit) {
                ASSERT_NE(t->index, nullptr) << "seed " << seed << " step " << step;
            }
            check(t, "table");
            if (step % 50 == 0) {
                Value copy;
                VYX_DupObject(nullptr, copy.get(), &fresh.v, 1);
                auto* h = static_cast<Hash*>(vyx_payload_ptr(copy.get()));
                check(h, "copy");
                // a copy carries an index only when it needs one
                ASSERT_EQ(h->index == nullptr, indexed <= kLimit);
            }
        }
    }
}

// A list with a few string keys (a column with "Value", a row of a result) finds its integer
// keys by position and needs no index; a gap in its integer keys puts them in an index.
TEST_F(TableFixture, AListWithAFewStringKeysHasNoIndex) {
    for (int32_t k = 0; k < 1000; ++k) set_int(k, k);
    set_text("Value", 1);
    set_text("name", 2);
    // Two string entries are compared one by one, and the thousand integers do not count against
    // the limit of 8 as long as they are found by position.
    EXPECT_EQ(t->index, nullptr);
    EXPECT_EQ(VYX_AsInt(VYX_HashGetInt(t, 999)), 999);
    EXPECT_EQ(VYX_AsInt(VYX_HashGetSZString(nullptr, t, "name")), 2);
    EXPECT_EQ(VYX_HashGetSZString(nullptr, t, "other"), nullptr);
    Value key;
    VYX_SetInt(nullptr, key.get(), 500);
    EXPECT_EQ(VYX_HashDelete(nullptr, t, key.get()), 1);
    // The hole at 500 ends lookup by position: the 999 integers left and two strings are 1001
    // entries to index, well past 8.
    EXPECT_NE(t->index, nullptr);
    EXPECT_EQ(VYX_HashGetInt(t, 500), nullptr);
    EXPECT_EQ(VYX_AsInt(VYX_HashGetInt(t, 501)), 501);
    EXPECT_EQ(VYX_AsInt(VYX_HashGetSZString(nullptr, t, "Value")), 1);
}

// A table made with a small size hint is one allocation (record, nodes, order list); filling it
// past the hint, prepending integer keys and erasing move its parts out, and every entry, nested
// tables included, stays reachable and is released with the table.
TEST(Tables, ATableMadeWithASmallHintGrowsOutOfItsBlock) {
    for (int32_t hint : {1, 3, 5, 16}) {
        Value holder;
        Hash* t = VYX_ForceTable(nullptr, holder.get(), hint);
        // The nodes start right behind the table record, which is how the single allocation shows
        // from outside.
        EXPECT_EQ(reinterpret_cast<char*>(t->nodes), reinterpret_cast<char*>(t) + sizeof(Hash)) << hint;
        for (int32_t i = 0; i < hint; ++i) {
            Hash* inner = VYX_ForceTable(nullptr, VYX_HashSetSZString(nullptr, t, key_name("c", i).c_str()), 2);
            VYX_SetString(nullptr, VYX_HashSetInt(nullptr, inner, 0), key_name("v", i).c_str());
        }
        // Filling up to the hint, nested tables included, has not moved the nodes; only the
        // insertions that follow go past it.
        EXPECT_EQ(reinterpret_cast<char*>(t->nodes), reinterpret_cast<char*>(t) + sizeof(Hash)) << hint;
        for (int32_t i = hint; i < hint + 20; ++i)
            VYX_SetString(nullptr, VYX_HashSetSZString(nullptr, t, key_name("c", i).c_str()), "more");
        // Counting down from 5 to -5 makes each key lower than the last, so they are prepended to
        // a table that already holds string entries.
        for (int32_t k = 5; k >= -5; --k) VYX_SetInt(nullptr, VYX_HashSetInt(nullptr, t, k), k);
        Value key;
        VYX_SetString(nullptr, key.get(), "c0");
        // The value of c0 is a nested table, so the deletion has to release that as well.
        EXPECT_EQ(VYX_HashDelete(nullptr, t, key.get()), 1);
        std::vector<std::string> expected;
        for (int32_t i = 1; i < hint + 20; ++i) expected.push_back(key_name("c", i));
        EXPECT_EQ(string_keys_in_order(t), expected) << hint;
        for (int32_t i = 1; i < hint; ++i) {
            // c0 is gone, so the nested tables left are c1 up to hint - 1; with a hint of 1 there
            // are none.
            auto* inner = static_cast<Hash*>(vyx_payload_ptr(VYX_HashGetSZString(nullptr, t, key_name("c", i).c_str())));
            EXPECT_EQ(VYX_AsString(VYX_HashGetInt(inner, 0)), key_name("v", i)) << hint;
        }
        EXPECT_EQ(int_keys_in_node_order(t), (std::vector<int32_t>{-5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5})) << hint;
        Value copy;
        VYX_DupObject(nullptr, copy.get(), holder.get(), 1);
        EXPECT_EQ(literal(copy.get()), literal(holder.get())) << hint;
    }
}

TEST_F(TableFixture, AMillionEntriesAscendingAndDescending) {
    const int32_t half = 500000;
    for (int32_t k = 0; k < half; ++k) set_int(k, k);
    // Moving the entries on each prepend would cost at least 500000 times 500000 moves, so the
    // test ends in reasonable time only if most prepends move nothing.
    for (int32_t k = -1; k >= -half; --k) set_int(k, k);  // each below the lowest: prepended
    for (int32_t k = 0; k < 100000; ++k) set_text(key_name("s", static_cast<unsigned>(k)).c_str(), k);
    EXPECT_EQ(VYX_HashCount(t), 2 * half + 100000);
    EXPECT_EQ(VYX_AsInt(VYX_HashGetInt(t, 365432)), 365432);
    EXPECT_EQ(VYX_AsInt(VYX_HashGetInt(t, -365432)), -365432);
    EXPECT_EQ(VYX_AsInt(VYX_HashGetSZString(nullptr, t, "s99999")), 99999);
    int32_t lo = 0, hi = 0;
    EXPECT_EQ(VYX_HashGetBounds(t, &lo, &hi), 2 * half);
    EXPECT_EQ(lo, -half);
    EXPECT_EQ(hi, half - 1);
    std::vector<int32_t> keys = int_keys_in_node_order(t);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(string_keys_in_order(t).size(), 100000u);
}

TEST_F(TableFixture, PrependedKeysLeaveStringKeysInPlace) {
    set_text("a", 1);
    set_int(10, 10);
    set_text("b", 2);
    for (int32_t k = 9; k >= 0; --k) set_int(k, k);
    set_int(5, 55);  // existing key
    set_int(20, 20);
    EXPECT_EQ(string_keys_in_order(t), (std::vector<std::string>{"a", "b"}));
    std::vector<int32_t> keys = int_keys_in_node_order(t);
    // Keys 0 to 10 and 20 make 12; setting 5 again overwrote its value without adding a node.
    EXPECT_EQ(keys.size(), 12u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(VYX_AsInt(VYX_HashGetInt(t, 5)), 55);
    EXPECT_EQ(VYX_AsInt(VYX_HashGetSZString(nullptr, t, "b")), 2);
}

TEST(Tables, ForceTableKeepsAnExistingTableAndReplacesOtherContent) {
    VYX_State owner{};
    Value v;
    VYX_SetString(nullptr, v.get(), "old");
    Hash* t = VYX_ForceTable(&owner, v.get(), 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(v.v.type, VT_TABLE);
    EXPECT_EQ(v.v.ownership, VYX_OWNED);
    EXPECT_EQ(t->owner, &owner);
    VYX_SetInt(nullptr, VYX_HashSetSZString(nullptr, t, "kept"), 1);
    // Same pointer, same entries: a second call on a table neither replaces nor empties it.
    EXPECT_EQ(VYX_ForceTable(&owner, v.get(), 0), t);
    EXPECT_NE(VYX_HashGetSZString(nullptr, t, "kept"), nullptr);
}

TEST(Tables, StringBlockKeysFromAnotherTableOutliveIt) {
    Value a, b;
    Hash* ta = VYX_ForceTable(nullptr, a.get(), 0);
    Hash* tb = VYX_ForceTable(nullptr, b.get(), 0);
    VYX_SetInt(nullptr, VYX_HashSetSZString(nullptr, ta, "name"), 1);
    const TObject* node_key = &ta->order[0]->key;
    // node_key points into a node of ta, so tb has to hold the key block by a reference of its
    // own; the pointer itself must not be used once a is released.
    VYX_SetInt(nullptr, VYX_HashSet(nullptr, tb, node_key), 2);
    VYX_FreeObjectContent(nullptr, a.get());  // the source table and its key block go
    EXPECT_EQ(VYX_AsInt(VYX_HashGetSZString(nullptr, tb, "name")), 2);
}

// A string-block key value makes entries that share its block: rows of a result keyed by the same
// column names hold one block per name, whichever goes first.
TEST(Tables, StringBlockKeyIsSharedByTheEntriesItMakes) {
    Value key;
    VYX_SetStringBlock(nullptr, key.get(), "name", 4);
    auto* block = static_cast<StringBlock*>(vyx_payload_ptr(key.get()));
    Value rows[3];
    for (int i = 0; i < 3; ++i) {
        Hash* t = VYX_ForceTable(nullptr, rows[i].get(), 1);
        VYX_SetInt(nullptr, VYX_HashSet(nullptr, t, key.get()), i);
        EXPECT_EQ(vyx_payload_ptr(&t->order[0]->key), block);
        // Finding the entry takes no further reference, which is why the count below is 4 and not
        // 7.
        EXPECT_EQ(VYX_HashSet(nullptr, t, key.get()), VYX_HashGetSZString(nullptr, t, "name"));  // found, not added
    }
    // One reference for the key value and one for each of the three tables.
    EXPECT_EQ(block->refs, 4);
    Value copy;
    VYX_DupObject(nullptr, copy.get(), rows[1].get(), 1);  // a copy of a table holds the same key blocks
    EXPECT_EQ(block->refs, 5);
    VYX_FreeObjectContent(nullptr, key.get());  // the key value goes first; the tables keep the block
    VYX_FreeObjectContent(nullptr, rows[0].get());
    // Five less the key value and row 0 leaves rows 1 and 2 and the copy.
    EXPECT_EQ(block->refs, 3);
    EXPECT_EQ(VYX_AsInt(VYX_HashGetSZString(nullptr, static_cast<Hash*>(vyx_payload_ptr(rows[2].get())), "name")), 2);
    EXPECT_EQ(VYX_AsInt(VYX_HashGetSZString(nullptr, static_cast<Hash*>(vyx_payload_ptr(copy.get())), "name")), 1);
}

TEST(Tables, MatrixCellsAndRelease) {
    MatrixData* m = VYX_NewMatrix(nullptr, 2, 3);
    ASSERT_NE(m, nullptr);
    Value v;
    v.v.type = VT_MATRIX;
    vyx_set_payload_ptr(&v.v, m);
    TObject* cell = VYX_Matrix_Get2(nullptr, v.get(), 1, 2);
    ASSERT_NE(cell, nullptr);
    // Three header cells come first, then row 1 times 3 columns plus column 2, which is cell 8,
    // the last of nine.
    EXPECT_EQ(cell, &m->cells[3 + 1 * 3 + 2]);
    VYX_SetString(nullptr, cell, "owned text");
    EXPECT_EQ(VYX_Matrix_Get2(nullptr, v.get(), 2, 0), nullptr);
    // Row -1 would work out to cell 0, a header cell inside the array, so the row has to be
    // checked and not just the resulting index.
    EXPECT_EQ(VYX_Matrix_Get2(nullptr, v.get(), -1, 0), nullptr);

    Value copy;
    VYX_DupObject(nullptr, copy.get(), v.get(), 1);
    EXPECT_STREQ(VYX_AsString(VYX_Matrix_Get2(nullptr, copy.get(), 1, 2)), "owned text");

    EXPECT_EQ(VYX_NewMatrix(nullptr, -1, 2), nullptr);
    // 100000 times 100000 is 10^10 cells, more than an int32 can count.
    EXPECT_EQ(VYX_NewMatrix(nullptr, 100000, 100000), nullptr);  // refused, not attempted
}
