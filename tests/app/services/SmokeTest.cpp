/*
 * Checks that the fallback theme list starts with "Default" and that one heap vector counts as one
 * allocation and one deallocation.
 */
#include <gtest/gtest.h>
#include "look/themes/ThemeColours.h"

TEST (Smoke, FallbackThemeNames)
{
    EXPECT_EQ (cmn::defaultThemeNames()[0], juce::String ("Default"));
}

#include "tests/common/TestSupport.h"
#include <vector>

TEST (Smoke, AllocationCounterSeesThisThreadOnly)
{
    testutil::ScopedAllocationCounter counter;
    { std::vector<int> v (10); }
    EXPECT_EQ (counter.allocations(), 1);
    EXPECT_EQ (counter.deallocations(), 1);
}
