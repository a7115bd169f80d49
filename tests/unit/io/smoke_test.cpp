/*
 * Passes once the test program builds, links and starts.
 */
#include <gtest/gtest.h>

TEST(Smoke, BuildRuns) { EXPECT_EQ(1 + 1, 2); }
