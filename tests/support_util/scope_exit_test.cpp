/*
 * Checks that a guard runs its callable exactly once when its scope ends, whether normally or
 * through an exception.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "util/scope_exit.h"

namespace {

TEST(ScopeExit, RunsOnceWhenTheScopeEnds) {
    int runs = 0;
    {
        // The guard needs a name: an unnamed temporary would run its callable at the end of this
        // statement.
        const vyx::ScopeExit count([&] { ++runs; });
        EXPECT_EQ(runs, 0);
    }
    EXPECT_EQ(runs, 1);
}

TEST(ScopeExit, RunsWhenAnExceptionLeavesTheScope) {
    std::string order;
    try {
        const vyx::ScopeExit first([&] { order += "1"; });
        const vyx::ScopeExit second([&] { order += "2"; });
        throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
        order += "c";
    }
    EXPECT_EQ(order, "21c");  // in reverse order of making, before the handler runs
}

}  // namespace
