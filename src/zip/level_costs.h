// Estimated bits of each symbol, from the counts of the tokens written last:
// what the parses weigh copies against literals with, so that a short copy
// is taken only where it is cheaper than the literals it replaces. Image
// rows differ here: on photos a 3-byte copy costs about what its literals
// do and spreads the codes, on screenshots it saves half.
#pragma once

#include <cstdint>

#include "zip/deflate_format.h"
#include "zip/level_tables.h"

namespace vek {

struct LevelHistogram;

constexpr int32_t LEVEL_COST_SCALE = 16;  // costs are in 1/16 bit

struct LevelCosts {
    uint16_t literal[256];
    uint16_t length[ZIP_MAX_MATCH + 1];  // the length symbol and its extra bits, by copy length
    uint16_t distance[LEVEL_DISTANCE_SYMBOLS];  // the code and its extra bits, by distance code
    uint16_t averageLiteral;  // over the literals counted
    uint16_t literalShare;    // literals among the tokens counted, in 1/256
};

// Before any block: about what the fixed code spends.
void LevelCostsInitial(LevelCosts* costs);
// From a block's counts: log2(total / count) per symbol, and one bit more
// than the rarest could have for a symbol the block did not use.
void LevelCostsFromCounts(const LevelHistogram& counts, LevelCosts* costs);

inline uint32_t LevelCopyCost(const LevelCosts& c, int32_t length, int32_t distance) {
    return uint32_t(c.length[length]) + c.distance[ZipDistanceCodeOf(distance)];
}

// log2(n) in 1/65536 bits, n >= 1, to within a few thousandths of a bit.
uint32_t LevelLog2(uint32_t n);

}  // namespace vek
