// The near-optimal parse of levels 10 to 12: binary-tree match finder,
// every position's copies kept for the unit, and the cheapest path through
// them by estimated code lengths, iterated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zip/level_state.h"

namespace vek {

// Input positions one optimal parse covers.
constexpr int32_t LEVEL_OPTIMAL_UNIT = 1 << 17;

// Allocates z->optimal (its tables, the copies' store and the path arrays):
// 0 or ZIP_E_NO_MEMORY, with whatever was had left for LevelOptimalFree.
int32_t LevelOptimalCreate(ZipLevelState* z);
void LevelOptimalFree(ZipLevelState* z);
// What LevelOptimalCreate allocates.
size_t LevelOptimalBytes();

// The blocks of the tokens the last optimal parse left in z->tokens.
struct LevelBlockPlan;
const LevelBlockPlan* LevelOptimalPlan(const ZipLevelState* z);

}  // namespace vek
