// The level compressor's parses, each in a fast form (word-wide compares)
// and a plain one (byte by byte), which find the same copies: tests hold the
// two to the same bytes.
//
// A parse takes window[start..] into z->tokens (appended at z->tokenCount)
// until it reaches target or the level's block tokens, and returns the
// position it reached; a copy may end beyond target, and the tokens may
// run up to LEVEL_TOKEN_OVERRUN past the block tokens. Every search reads
// less than LEVEL_LOOKAHEAD bytes past target, and a copy never reaches
// past z->fill.
#pragma once

#include <cstdint>

#include "zip/level_state.h"

namespace vek {

int32_t LevelParseBucketGreedyFast(ZipLevelState* z, int32_t start, int32_t target);
int32_t LevelParseBucketGreedyPlain(ZipLevelState* z, int32_t start, int32_t target);
int32_t LevelParseGreedyFast(ZipLevelState* z, int32_t start, int32_t target);
int32_t LevelParseGreedyPlain(ZipLevelState* z, int32_t start, int32_t target);
// Lazy and Lazy2, as the level's params say.
int32_t LevelParseLazyFast(ZipLevelState* z, int32_t start, int32_t target);
int32_t LevelParseLazyPlain(ZipLevelState* z, int32_t start, int32_t target);
// Near-optimal: a copy never reaches past target, which is reached exactly
// unless the unit's store of copies fills first.
int32_t LevelParseOptimalFast(ZipLevelState* z, int32_t start, int32_t target);
int32_t LevelParseOptimalPlain(ZipLevelState* z, int32_t start, int32_t target);

}  // namespace vek
