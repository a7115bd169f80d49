// The compressor's state record: creation, reset, release, and the
// allocation helpers through which every compressor block passes.
#include <cstring>

#include "memory/blocks.h"
#include "zip/code_lengths.h"
#include "zip/deflate_state.h"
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

// Every compressor block comes from the memory layer, whose own fail-after
// hook and live counts let tests fail any one of them.
void* ZipDeflateAlloc(size_t byteCount, uint32_t flags) { return VekMemAlloc(byteCount, flags); }

void ZipDeflateRelease(void* block) { VekMemFree(block); }

void* ZipDeflateAllocMovable(size_t byteCount, uint32_t flags) { return VekMemAllocMovable(byteCount, flags); }

void ZipDeflateReleaseMovable(void* block) { VekMemFreeMovable(block); }

ZipDeflateState* ZipDeflateCreate() {
    return static_cast<ZipDeflateState*>(ZipDeflateAlloc(sizeof(ZipDeflateState), VEK_MEM_ZERO));
}

void ZipDeflateReset(ZipDeflateState* s) {
    if (!s) return;
    ReleaseWorkAreas(s);
    const int32_t referencePath = s->referencePath;
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    s->referencePath = referencePath;
}

void ZipDeflateFree(ZipDeflateState* s) {
    if (!s) return;
    ReleaseWorkAreas(s);
    ZipDeflateRelease(s);
}

}  // namespace vek
