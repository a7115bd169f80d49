// Block boundaries by cost: where a unit's tokens change their statistics,
// a block of their own with a code of their own pays for its header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zip/level_block.h"
#include "zip/level_state.h"

namespace vek {

struct LevelPlannedBlock {
    int32_t firstToken;
    int32_t tokenCount;
    int32_t inputLength;  // input bytes the block's tokens cover
};

struct LevelBlockPlan {
    int32_t count;
    LevelPlannedBlock blocks[LEVEL_MAX_BLOCKS];
};

// The blocks of tokens [0, count): one block, or where the level splits by
// cost, the boundaries (at multiples of a fixed number of tokens) that
// minimise the estimated size of the whole.
void LevelPlanBlocks(const ZipLevelState* z, const uint32_t* tokens, int32_t count, LevelBlockPlan* plan);

// Size of the splitter's scratch record (the per-chunk counts), which the
// state allocates for the levels that split.
size_t LevelSplitterBytes();

// Input bytes tokens [0, count) cover.
int32_t LevelTokenInput(const uint32_t* tokens, int32_t count);

}  // namespace vek
