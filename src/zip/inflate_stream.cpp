// Creation, reset and release of the decompressor's state record.
#include <cstring>

#include "memory/blocks.h"
#include "zip/inflate_state.h"

namespace vek {

namespace {

// Lists exist only inside a block, or after a step failed part-way.
void ReleaseLists(ZipInflateState* state) {
    HuffListFree(&state->literalList);
    HuffListFree(&state->distanceList);
    HuffListFree(&state->codeLengthList);
}

}  // namespace

ZipInflateState* ZipInflateCreate() {
    // Zero-filled: step Start, empty window, no lists.
    return static_cast<ZipInflateState*>(VekMemAlloc(sizeof(ZipInflateState), VEK_MEM_ZERO));
}

void ZipInflateReset(ZipInflateState* state) {
    if (!state) return;
    ReleaseLists(state);
    std::memset(static_cast<void*>(state), 0, sizeof *state);
}

void ZipInflateFree(ZipInflateState* state) {
    if (!state) return;
    ReleaseLists(state);
    VekMemFree(state);
}

void ZipInflateCheckAdler(ZipInflateState* state) {
    if (!state || state->step != InflateStep::Start) return;
    state->checkTrailer = 1;
    state->adler32 = ZipAdler32Best();
    state->adler = 1;
}

}  // namespace vek
