#include "zip/level_optimal.h"
#include "zip/level_parse.h"
namespace vek {
int32_t LevelOptimalCreate(ZipLevelState*) { return 0; }
void LevelOptimalFree(ZipLevelState*) {}
int32_t LevelParseOptimalFast(ZipLevelState* z, int32_t start, int32_t target) { return LevelParseLazyFast(z, start, target); }
int32_t LevelParseOptimalPlain(ZipLevelState* z, int32_t start, int32_t target) { return LevelParseLazyPlain(z, start, target); }
}  // namespace vek
