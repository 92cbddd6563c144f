/*
 * Tests scope guards that hold an extra reference, and on request a lock, on host tables and
 * matrices, and then the growable array template. The guard tests open an inner block and read the
 * counters while the guards live and again afterwards, so the end of the block is the step under
 * test. The fixture drops its own reference to a local in TearDown, after the guards of the test
 * body are gone. The array tests run without the host fixture and check growth, removal and
 * zeroing.
 */
#include "host_fixture.h"
#include "value/dyn_array.h"
#include "value/guards.h"

namespace vyx::test {
namespace {

class GuardsTest : public HostTest {};

TEST_F(GuardsTest, GuardCountsReferencesAndLocksOnItsOwnTables) {
    TObject* v = int_table({{0, 1}});
    Hash* t = table_of(v);
    // A guard acts only for the state that owns the table, as the next test shows, so the counts
    // below mean nothing unless this holds.
    ASSERT_EQ(t->owner, L);
    {
        RefGuard g(L, t, VT_TABLE, false);
        EXPECT_EQ(t->extra_refs, 1);
        EXPECT_EQ(t->lock_count, 0);
        RefGuard locked(L, t, VT_TABLE, true);
        EXPECT_EQ(t->extra_refs, 2);
        EXPECT_EQ(t->lock_count, 1);
    }
    EXPECT_EQ(t->extra_refs, 0);
    EXPECT_EQ(t->lock_count, 0);
}

TEST_F(GuardsTest, GuardOnAnotherStatesTableChangesNothing) {
    VYX_State other;
    CallFrame other_frame;
    init_test_state(&other, &other_frame);
    TObject* v = int_table({{0, 1}});
    Hash* t = table_of(v);
    {
        // The table belongs to L. An unmatched release here would take the value's only reference,
        // and TearDown would then free the table again.
        RefGuard g(&other, t, VT_TABLE, true);
        EXPECT_EQ(t->extra_refs, 0);
        EXPECT_EQ(t->lock_count, 0);
    }
    EXPECT_EQ(t->extra_refs, 0);  // and the table was not freed: the fixture frees it
}

TEST_F(GuardsTest, LastReleaseFreesTheTable) {
    // The guard outlives the value's own reference: the table ends with the guard (the leak
    // check of the sanitizer build sees it freed, and no double free).
    TObject* v = int_table({{0, 1}});
    Hash* t = table_of(v);
    {
        RefGuard g(L, t, VT_TABLE, false);
        VYX_FreeObjectContent(L, v);  // drops one reference: extra count back to 0
        EXPECT_EQ(t->extra_refs, 0);
    }
    // The local is nil now, so TearDown does not release the table a second time.
    EXPECT_EQ(VYX_GetType(v), VT_NIL);
}

TEST_F(GuardsTest, MatrixCountersAndOtherTypes) {
    MatrixData* m = VYX_NewMatrix(L, 2, 2);
    {
        RefGuard g(L, m, VT_MATRIX, true);
        EXPECT_EQ(m->extra_refs, 1);
        EXPECT_EQ(m->lock_count, 1);
    }
    EXPECT_EQ(m->extra_refs, 0);
    EXPECT_EQ(m->lock_count, 0);
    VYX_FreeMatrix(L, m);

    int dummy = 0;
    // The pointer leads to a plain int, so handling it as a table or matrix would touch memory
    // outside dummy. For VT_STRING only the entry's own flag changes.
    RefGuardEntry e(&dummy, VT_STRING, false);
    e.ref_entry_lock();
    EXPECT_TRUE(e.locked);
    e.ref_entry_add_ref(L);
    e.ref_entry_release(L);
    e.ref_entry_unlock();
    EXPECT_FALSE(e.locked);
    EXPECT_EQ(dummy, 0);
}

TEST_F(GuardsTest, GuardArrayGrowsAndReleasesEveryEntry) {
    TObject* a = int_table({{0, 1}});
    TObject* b = int_table({{0, 2}});
    TObject* c = int_table({{0, 3}});
    {
        GuardArray guards(L, 2);
        guards.guard_array_push(table_of(a), VT_TABLE, false);
        guards.guard_array_push(table_of(b), VT_TABLE, true);
        guards.guard_array_push(table_of(c), VT_TABLE, false);
        EXPECT_EQ(guards.capacity(), 4);
        EXPECT_EQ(guards.count(), 3);
        EXPECT_EQ(table_of(b)->extra_refs, 1);
        EXPECT_EQ(table_of(b)->lock_count, 1);
    }
    for (TObject* v : {a, b, c}) {
        EXPECT_EQ(table_of(v)->extra_refs, 0);
        EXPECT_EQ(table_of(v)->lock_count, 0);
    }
    GuardArray empty(L, 0);  // made without room: the first push still finds some
    empty.guard_array_push(table_of(a), VT_TABLE, false);
    EXPECT_EQ(empty.count(), 1);
    EXPECT_GE(empty.capacity(), 1);
}

TEST_F(GuardsTest, ObjectHolderFreesMadeValuesAndReleasesOthers) {
    {
        ObjectHolder made(L, VYX_SetString(L, VYX_NewObject(L), "heap"));
    }  // freed with the record: the leak check sees nothing left
    TObject* s = str("content");
    {
        // With false the record itself is kept, since it is an element of the fixture's locals;
        // only its content is released.
        ObjectHolder borrowed(L, s, false);
    }
    EXPECT_EQ(VYX_GetType(s), VT_NIL);
    StreamHolder none(nullptr);
}

struct CountingArray : DynArray<int32_t> {
    std::vector<std::pair<uint64_t, uint64_t>> growths;
    void grown(uint64_t old_capacity, uint64_t new_capacity) override {
        growths.emplace_back(old_capacity, new_capacity);
    }
};

TEST(DynArrayTest, SixtyFifthPushDoublesStorage) {
    CountingArray a;
    // Capacity is in bytes: 64 elements of 4 bytes make 256, so the 65th push needs 260 and
    // doubles it to 512.
    EXPECT_EQ(a.capacity, 256u);
    for (int i = 0; i < 64; ++i) a.push(i);
    EXPECT_TRUE(a.growths.empty());
    a.push(64);
    ASSERT_EQ(a.growths.size(), 1u);
    EXPECT_EQ(a.growths[0], std::make_pair(uint64_t{256}, uint64_t{512}));
    EXPECT_EQ(a.capacity, 512u);
    for (int i = 0; i < 65; ++i) ASSERT_EQ(a[i], i);
}

TEST(DynArrayTest, RemoveAtChecksItsIndex) {
    DynArray<int32_t> a;
    for (int i = 0; i < 4; ++i) a.push(i);
    a.dynarray_remove_at(4);
    a.dynarray_remove_at(-1);
    EXPECT_EQ(a.size(), 4u);
    a.dynarray_remove_at(1);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 2);
    EXPECT_EQ(a[2], 3);
}

TEST(DynArrayTest, ZeroFillAndHostHeapObjects) {
    auto* bytes = new DynArray<char>(8, true);  // object and storage on the host heap
    for (int i = 0; i < 9; ++i) bytes->push('x');
    EXPECT_EQ(bytes->capacity, 16u);
    for (int i = 9; i < 16; ++i) EXPECT_EQ(bytes->data[i], 0);
    // Nine elements become eight, at 0 to 7, which leaves index 8 vacated.
    bytes->dynarray_remove_at(0);
    EXPECT_EQ(bytes->data[8], 0);  // vacated element zeroed
    bytes->release_storage();
    bytes->push('y');  // storage comes back at 64 elements
    EXPECT_EQ(bytes->capacity, 64u);
    delete bytes;

    DynArray<Hash*> pointers;
    EXPECT_EQ(pointers.capacity, 512u);
}

}  // namespace
}  // namespace vyx::test
