// The build-time agreement between a deferred plug-in's function table and its entry part's
// list of names (deferred/name_check.h): the cases a drift can take.
#include <gtest/gtest.h>

#include "deferred/name_check.h"

namespace {

// Compares one table of three functions with lists that differ from it in a single way each. The
// static assertions run names_agree at compile time, so a wrong answer stops the build, while the
// test checks which row first_unlisted_function reports. Every row shares this body because the
// cases differ in names alone.
int f(VYX_State*, TObject*, int, TObject*) { return 1; }

constexpr FunctionEntry kTable[] = {{"a_one", f}, {"a_two", f}, {"a_three", f}};

constexpr const char* kSameOtherOrder[] = {"a_three", "a_one", "a_two"};
constexpr const char* kMissing[] = {"a_one", "a_two"};
constexpr const char* kExtra[] = {"a_one", "a_two", "a_three", "a_four"};
constexpr const char* kRenamed[] = {"a_one", "a_2", "a_three"};
constexpr const char* kRepeated[] = {"a_one", "a_one", "a_three"};
// Same count and a shared beginning: a_tw must not pass for a_two.
constexpr const char* kPrefix[] = {"a_one", "a_tw", "a_three"};

// Holds the same names as kRepeated, yet the two must not agree: a repeated name is refused even
// when both sides repeat it.
constexpr FunctionEntry kTableRepeating[] = {{"a_one", f}, {"a_one", f}, {"a_three", f}};

static_assert(vyx::deferred::names_agree(kTable, kSameOtherOrder));
static_assert(!vyx::deferred::names_agree(kTable, kMissing));
static_assert(!vyx::deferred::names_agree(kTable, kExtra));
static_assert(!vyx::deferred::names_agree(kTable, kRenamed));
static_assert(!vyx::deferred::names_agree(kTable, kRepeated));
static_assert(!vyx::deferred::names_agree(kTable, kPrefix));
static_assert(!vyx::deferred::names_agree(kTableRepeating, kRepeated));

TEST(EntryNames, TheFirstRowTheListLacksIsNamed) {
    EXPECT_EQ(vyx::deferred::first_unlisted_function(kTable, kSameOtherOrder), -1);
    // Rows count from 0, so the missing a_three is row 2; -1 above means that no row is unlisted.
    EXPECT_EQ(vyx::deferred::first_unlisted_function(kTable, kMissing), 2);
    EXPECT_EQ(vyx::deferred::first_unlisted_function(kTable, kRenamed), 1);
    // The second a_one is reported, at row 1, although the list holds that name twice.
    EXPECT_EQ(vyx::deferred::first_unlisted_function(kTableRepeating, kRepeated), 1);
}

}  // namespace
