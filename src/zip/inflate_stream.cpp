// Creation and release of the decompressor's state record.
#include "memory/blocks.h"
#include "zip/inflate_state.h"
#include "zip/zip.h"

namespace vek {

ZipInflateState* ZipInflateCreate() {
    // Zero-filled: step Start, empty window, no lists.
    return static_cast<ZipInflateState*>(VekMemAlloc(sizeof(ZipInflateState), VEK_MEM_ZERO));
}

int32_t ZipInflateFree(ZipStream* stream) {
    if (!stream || !stream->state) return 0;
    auto* state = static_cast<ZipInflateState*>(stream->state);
    // Lists exist only inside a block, or after a step failed part-way.
    HuffListFree(&state->literalList);
    HuffListFree(&state->distanceList);
    HuffListFree(&state->codeLengthList);
    VekMemFree(state);
    stream->state = nullptr;
    return 0;
}

}  // namespace vek
