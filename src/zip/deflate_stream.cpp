// The compressor's state record: creation, reset and release.
#include <cstring>

#include "zip/code_lengths.h"
#include "zip/deflate_memory.h"
#include "zip/deflate_state.h"
#include "zip/level_state.h"
#include "zip/match_finder.h"

namespace vek {

namespace {

// Everything the record holds, whatever step it stopped at.
void ReleaseWorkAreas(ZipDeflateState* s) {
    ZipDeflateReleaseMovable(s->tokenBufferBlock);
    ZipDeflateReleaseMovable(s->blockBufferBlock);
    HuffTreeFree(&s->literalTree);
    HuffTreeFree(&s->distanceTree);
    HuffTreeFree(&s->codeLengthTree);
    HashFree(&s->matchHash);
}

}  // namespace

ZipDeflateState* ZipDeflateCreate() {
    return static_cast<ZipDeflateState*>(ZipDeflateAlloc(sizeof(ZipDeflateState), VEK_MEM_ZERO));
}

void ZipDeflateReset(ZipDeflateState* s) {
    if (!s) return;
    ReleaseWorkAreas(s);
    // The options and the level stay: a reset stream compresses as the
    // one created did.
    const int32_t referencePath = s->referencePath;
    ZipLevelState* levelState = s->levelState;
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    s->referencePath = referencePath;
    s->levelState = levelState;
    ZipLevelReset(levelState);
}

void ZipDeflateFree(ZipDeflateState* s) {
    if (!s) return;
    ReleaseWorkAreas(s);
    ZipLevelFree(&s->levelState);
    ZipDeflateRelease(s);
}

}  // namespace vek
