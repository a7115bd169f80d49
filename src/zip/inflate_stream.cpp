// Creation, reset and release of the decompressor's state record.
#include <cstring>
#include <initializer_list>

#include "memory/blocks.h"
#include "zip/inflate_state.h"

namespace vek {

namespace {

// The record as creation leaves it: the fields cleared, the lists in place
// and empty. The work areas after them are left as they are: each is written
// before it is read, and clearing them (most of the record) would be most of
// the cost of a small stream.
void Initialise(ZipInflateState* state) {
    std::memset(static_cast<void*>(state), 0, ZIP_INFLATE_WORK_AREAS_START);
    HuffListInPlace(&state->codeLengthCode, state->codeLengthEntries, CODE_LENGTH_CODES, state->codeLengthCells,
                    ZIP_CODE_LENGTH_CELL_AREA);
    HuffListInPlace(&state->literalCode, state->literalEntries, HUFF_FIXED_LITERAL_SYMBOLS, state->literalCells,
                    ZIP_LITERAL_CELL_AREA);
    HuffListInPlace(&state->distanceCode, state->distanceEntries, ZIP_MAX_DISTANCE_LENGTHS, state->distanceCells,
                    ZIP_DISTANCE_CELL_AREA);
}

}  // namespace

void ZipInflateReleaseCodes(ZipInflateState* state) {
    HuffListClear(&state->codeLengthCode);
    HuffListClear(&state->literalCode);
    HuffListClear(&state->distanceCode);
    state->codeLengthList = nullptr;
    state->literalList = nullptr;
    state->distanceList = nullptr;
    state->fastReady = 0;
    state->fastPaired = 0;
    state->literalComplete = 0;
    state->distanceComplete = 0;
    state->codeLengthComplete = 0;
    state->codeLengthPatternsReady = 0;
}

const HuffCodeList* ZipInflateDecodable(ZipInflateState* state, const HuffCodeList* list) {
    if (!list || list->cells) return list;
    for (HuffCodeList* own : {&state->literalCode, &state->distanceCode, &state->codeLengthCode})
        if (list == own) HuffListBuildTable(own);
    return list;
}

ZipInflateState* ZipInflateCreate() {
    auto* state = static_cast<ZipInflateState*>(VekMemAlloc(sizeof(ZipInflateState), 0));
    if (state) Initialise(state);
    return state;
}

void ZipInflateReset(ZipInflateState* state) {
    if (!state) return;
    ZipInflateReleaseCodes(state);
    Initialise(state);
}

void ZipInflateFree(ZipInflateState* state) {
    if (!state) return;
    ZipInflateReleaseCodes(state);
    VekMemFree(state);
}

void ZipInflateCheckAdler(ZipInflateState* state) {
    if (!state || state->step != InflateStep::Start) return;
    state->checkTrailer = 1;
    state->adler32 = ZipAdler32Best();
    state->adler = 1;
}

}  // namespace vek
