// The compressor's state record: creation, release, and the allocation
// helpers through which every compressor block passes.
#include "io/memory.h"
#include "zip/code_lengths.h"
#include "zip/deflate_state.h"
#include "zip/match_finder.h"
#include "zip/zip.h"

namespace vek {

ZipDeflateAllocHook zipDeflateAllocHook = {-1, 0};

namespace {

bool AllocationRefused() {
    if (zipDeflateAllocHook.failAfter < 0) return false;
    if (zipDeflateAllocHook.failAfter == 0) {
        zipDeflateAllocHook.failAfter = -1;
        return true;
    }
    zipDeflateAllocHook.failAfter--;
    return false;
}

}  // namespace

void* ZipDeflateAlloc(size_t byteCount, uint32_t flags) {
    if (AllocationRefused()) return nullptr;
    void* block = VekMemAlloc(byteCount, flags);
    if (block) zipDeflateAllocHook.liveBlocks++;
    return block;
}

void ZipDeflateRelease(void* block) {
    if (!block) return;
    zipDeflateAllocHook.liveBlocks--;
    VekMemFree(block);
}

void* ZipDeflateAllocMovable(size_t byteCount, uint32_t flags) {
    if (AllocationRefused()) return nullptr;
    void* block = VekMemAllocMovable(byteCount, flags);
    if (block) zipDeflateAllocHook.liveBlocks++;
    return block;
}

void ZipDeflateReleaseMovable(void* block) {
    if (!block) return;
    zipDeflateAllocHook.liveBlocks--;
    VekMemFreeMovable(block);
}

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
