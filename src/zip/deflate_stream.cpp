// The compressor's state record: creation, release, and the allocation
// helpers through which every compressor block passes.
#include "memory/blocks.h"
#include "zip/code_lengths.h"
#include "zip/deflate_state.h"
#include "zip/match_finder.h"
#include "zip/zip.h"

namespace vek {

// Every compressor block comes from the memory layer, whose own fail-after
// hook and live counts let tests fail any one of them.
void* ZipDeflateAlloc(size_t byteCount, uint32_t flags) { return VekMemAlloc(byteCount, flags); }

void ZipDeflateRelease(void* block) { VekMemFree(block); }

void* ZipDeflateAllocMovable(size_t byteCount, uint32_t flags) { return VekMemAllocMovable(byteCount, flags); }

void ZipDeflateReleaseMovable(void* block) { VekMemFreeMovable(block); }

ZipDeflateState* ZipDeflateCreate() {
    return static_cast<ZipDeflateState*>(ZipDeflateAlloc(sizeof(ZipDeflateState), VEK_MEM_ZERO));
}

int32_t ZipDeflateFree(ZipStream* stream) {
    if (!stream || !stream->state) return 0;
    auto* s = static_cast<ZipDeflateState*>(stream->state);
    ZipDeflateReleaseMovable(s->tokenBufferBlock);
    ZipDeflateReleaseMovable(s->blockBufferBlock);
    HuffTreeFree(&s->literalTree);
    HuffTreeFree(&s->distanceTree);
    HuffTreeFree(&s->codeLengthTree);
    HashFree(&s->matchHash);
    ZipDeflateRelease(s);
    stream->state = nullptr;
    return 0;
}

}  // namespace vek
