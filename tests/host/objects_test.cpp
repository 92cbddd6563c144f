// Object types and reference-counted object boxes.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "test_support.h"

namespace {

// Follows host objects from creation by a registered type to destruction when their last holder
// lets go. The callbacks count their runs in one shared record, which the tests compare after each
// release. Types are registered once for the suite and stay registered, so the record is reset
// before each test. Some callbacks return null or throw, to show that failures do not reach the
// caller as exceptions.
struct Counts {
    int created = 0;
    int destroyed = 0;
    VYX_State* destroy_state = nullptr;
    int last_argc = -1;
};
Counts counts;

void* create_counter(VYX_State*, TObject*, int argc) {
    ++counts.created;
    counts.last_argc = argc;
    // The object stores its argument count, so a test can recognise the data it gets back.
    return new int(argc);
}
void destroy_counter(VYX_State* L, void* p) {
    ++counts.destroyed;
    // Keeps the state passed in, which shows on whose behalf the last release ran.
    counts.destroy_state = L;
    delete static_cast<int*>(p);
}
void* create_nothing(VYX_State*, TObject*, int) { return nullptr; }
void* create_throwing(VYX_State*, TObject*, int) { throw std::runtime_error("create failed"); }
void destroy_throwing(VYX_State*, void* p) {
    // Free first, then throw: the exception must not cost the memory.
    delete static_cast<int*>(p);
    throw std::runtime_error("destroy failed");
}

struct ObjectFixture : ::testing::Test {
    static void SetUpTestSuite() {
        char name[] = "$counter";
        AnyManager* man = VYX_NewAnyMan(name, create_counter, destroy_counter, nullptr, nullptr, nullptr);
        std::strcpy(name, "$changed");  // the manager keeps its own copy
        ASSERT_STREQ(man->type_name, "$counter");
        ASSERT_EQ(VYX_RegisterAnyMan("$counter", man), 1);
        VYX_RegisterAnyMan("$nothing", VYX_NewAnyMan("$nothing", create_nothing, nullptr, nullptr, nullptr, nullptr));
        VYX_RegisterAnyMan("$throwing", VYX_NewAnyMan("$throwing", create_throwing, nullptr, nullptr, nullptr, nullptr));
        VYX_RegisterAnyMan("$throwing_destroy",
                           VYX_NewAnyMan("$throwing_destroy", create_counter, destroy_throwing, nullptr, nullptr, nullptr));
    }
    // Without this reset, counts from an earlier test would add up in the next one.
    void SetUp() override { counts = Counts{}; }
};

}  // namespace

TEST_F(ObjectFixture, DestroyRunsOnceWhenTheLastHolderReleases) {
    VYX_State releasing{};
    TObject args[2];
    vyx_init_nil(&args[0]);
    vyx_init_nil(&args[1]);
    AnyBox* box = VYX_NewAny(nullptr, "$counter", args, 2);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(counts.created, 1);
    EXPECT_EQ(counts.last_argc, 2);
    EXPECT_EQ(*static_cast<int*>(VYX_GetDataFromAny(box)), 2);
    EXPECT_STREQ(box->manager->type_name, "$counter");

    Value a, b, c;
    VYX_SetTypeAny(nullptr, a.get(), box);
    VYX_SetTypeAny(nullptr, b.get(), box);
    // After this call three values hold the one box, so two releases must leave it alive.
    VYX_DupObject(nullptr, c.get(), a.get(), 1);  // deep copy shares the box too
    EXPECT_EQ(VYX_GetAny(c.get()), box);
    EXPECT_TRUE(VYX_AnyCheck(c.get()));

    VYX_FreeObjectContent(nullptr, a.get());
    // Overwriting a holder with an int gives up its share just as freeing it does.
    VYX_SetInt(nullptr, b.get(), 1);
    EXPECT_EQ(counts.destroyed, 0);
    // This is the last holder, and the state given here must be the one the destroy callback sees.
    VYX_FreeObjectContent(&releasing, c.get());
    EXPECT_EQ(counts.destroyed, 1);
    EXPECT_EQ(counts.destroy_state, &releasing);
}

TEST_F(ObjectFixture, ANullStateReleaseUsesTheCurrentState) {
    VYX_State current{};
    vyx_set_current_state(&current);
    {
        Value v;
        // The inner block ends v's life while current is still set; that release names no state of
        // its own.
        VYX_SetTypeAny(nullptr, v.get(), VYX_NewAny(nullptr, "$counter", nullptr, 0));
    }
    // The state is a local, so the pointer to it must be withdrawn before the test ends.
    vyx_set_current_state(nullptr);
    EXPECT_EQ(counts.destroyed, 1);
    EXPECT_EQ(counts.destroy_state, &current);
}

TEST_F(ObjectFixture, SettingTheSameBoxAgainKeepsItAlive) {
    Value v;
    AnyBox* box = VYX_NewAny(nullptr, "$counter", nullptr, 0);
    VYX_SetTypeAny(nullptr, v.get(), box);
    // The value already holds this box as its sole holder. Releasing the old content before taking
    // the new share would destroy the box being set.
    VYX_SetTypeAny(nullptr, v.get(), box);
    EXPECT_EQ(counts.destroyed, 0);
    EXPECT_EQ(VYX_GetAny(v.get()), box);
    // A null box clears the value to nil and releases what it held.
    VYX_SetTypeAny(nullptr, v.get(), nullptr);
    EXPECT_EQ(v.v.type, VT_NIL);
    EXPECT_EQ(counts.destroyed, 1);
}

TEST_F(ObjectFixture, UnknownTypesAndFailingCreatesMakeNoObject) {
    EXPECT_EQ(VYX_NewAny(nullptr, "$xfloatarray", nullptr, 0), nullptr);
    EXPECT_EQ(VYX_NewAny(nullptr, "$unknown", nullptr, 0), nullptr);
    EXPECT_EQ(VYX_NewAny(nullptr, "$nothing", nullptr, 0), nullptr);
    // An exception in the create callback comes back as a null box, like an unknown type.
    EXPECT_EQ(VYX_NewAny(nullptr, "$throwing", nullptr, 0), nullptr);
    EXPECT_EQ(VYX_GetAny(nullptr), nullptr);
    EXPECT_EQ(VYX_GetDataFromAny(nullptr), nullptr);
}

TEST_F(ObjectFixture, FirstRegistrationWins) {
    AnyManager* first = VYX_FindAnyMan("$counter");
    AnyManager* other = VYX_NewAnyMan("$counter", create_nothing, nullptr, nullptr, nullptr, nullptr);
    // The refused registration returns 0 and leaves the first manager in place.
    EXPECT_EQ(VYX_RegisterAnyMan("$counter", other), 0);
    EXPECT_EQ(VYX_FindAnyMan("$counter"), first);
    // Names must match in full; a prefix finds nothing.
    EXPECT_EQ(VYX_FindAnyMan("$counte"), nullptr);
}

TEST_F(ObjectFixture, AThrowingDestroyStaysInsideTheKernel) {
    Value v;
    VYX_SetTypeAny(nullptr, v.get(), VYX_NewAny(nullptr, "$throwing_destroy", nullptr, 0));
    EXPECT_NO_THROW(VYX_FreeObjectContent(nullptr, v.get()));
    // The value must end up nil even though its destroy callback threw.
    EXPECT_EQ(v.v.type, VT_NIL);
}

TEST_F(ObjectFixture, ObjectsInsideTablesDieWithTheTable) {
    Value holder;
    Hash* t = VYX_ForceTable(nullptr, holder.get(), 0);
    VYX_SetTypeAny(nullptr, VYX_HashSetInt(nullptr, t, 0), VYX_NewAny(nullptr, "$counter", nullptr, 0));
    VYX_SetTypeAny(nullptr, VYX_HashSetSZString(nullptr, t, "x"), VYX_NewAny(nullptr, "$counter", nullptr, 0));
    Value key;
    VYX_SetInt(nullptr, key.get(), 0);
    // Deleting key 0 destroys that entry's object at once; the one under "x" lives until the table
    // is freed, hence 1 and then 2.
    VYX_HashDelete(nullptr, t, key.get());
    EXPECT_EQ(counts.destroyed, 1);
    VYX_FreeObjectContent(nullptr, holder.get());
    EXPECT_EQ(counts.destroyed, 2);
}
