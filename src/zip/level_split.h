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
    // The splitter's chunks the block is made of, whose counts it keeps;
    // -1 where the block's tokens are counted on their own.
    int32_t chunkFrom;
    int32_t chunkTo;
};

// Tokens per chunk the splitter weighs, and the running counts at a chunk's
// end.
constexpr int32_t LEVEL_SPLIT_CHUNK = 1024;
struct LevelSplitSnapshot {
    LevelHistogram counts;
    int32_t tokens;  // tokens before the chunk's end
    uint32_t input;  // input bytes they cover
};

struct LevelBlockPlan {
    int32_t count;
    LevelPlannedBlock blocks[LEVEL_MAX_BLOCKS];
};

// The blocks of tokens [0, count), which cover inputLength bytes: one
// block, or where the level splits by cost, the boundaries (at multiples
// of a fixed number of tokens) that minimise the estimated size of the
// whole.
void LevelPlanBlocks(ZipLevelState* z, const uint32_t* tokens, int32_t count, int32_t inputLength,
                     LevelBlockPlan* plan);
// For the parses that count as they go: a snapshot of z->counts after
// `tokens` tokens covering `input` bytes, at each chunk's end, and the
// start of the next tokens gathered.
void LevelSplitTake(ZipLevelState* z, int32_t tokens, uint32_t input);
void LevelSplitReset(ZipLevelState* z);
// The counts of a planned block made of the splitter's chunks.
void LevelPlannedCounts(const ZipLevelState* z, const LevelPlannedBlock& block, LevelHistogram* counts);

// Size of the splitter's scratch record (the per-chunk counts), which the
// state allocates for the levels that split.
size_t LevelSplitterBytes();


}  // namespace vek
