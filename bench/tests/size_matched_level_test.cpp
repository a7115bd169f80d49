// The size-matched level the compressors are compared at: never a level
// whose output is larger than ours while one is no larger, and among those
// the fastest, not the nearest in size nor the lowest.
#include <gtest/gtest.h>

#include "bench_util.h"

namespace {

using bench::LevelTrial;

TEST(SizeMatchedLevel, FastestOfTheLevelsNoLargerThanOurs) {
    struct Case {
        const char* what;
        std::vector<LevelTrial> trials;
        size_t ours;
        int level;
    } cases[] = {
        // Level 6 is nearest in size but larger; 7 is the only one no larger.
        {"nearest is larger", {{5, 1100, 1.0}, {6, 1001, 2.0}, {7, 990, 3.0}, {9, 980, 9.0}}, 1000, 7},
        // Level 1 is smaller than ours and the fastest: a photo where the
        // lowest level already wins on size.
        {"lowest level wins", {{1, 900, 1.0}, {2, 890, 1.2}, {6, 999, 2.0}}, 1000, 1},
        // The fastest need not be the lowest: level 4 runs a slower parser.
        {"fastest, not lowest", {{3, 1000, 1.5}, {4, 990, 2.5}, {5, 980, 1.4}}, 1000, 5},
        {"equal size counts as no larger", {{2, 1000, 1.0}, {3, 999, 2.0}}, 1000, 2},
        // Ours is smaller than every level: the smallest output, the nearest.
        {"every level larger", {{1, 1500, 1.0}, {8, 1200, 5.0}, {9, 1200, 4.0}}, 1000, 9},
        {"no level", {}, 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bench::ChooseSizeMatchedLevel(c.trials, c.ours), c.level);
    }
}

}  // namespace
