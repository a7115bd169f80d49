// The engine's stream: the record the codec holds, with the coder it
// drives. Areas set on the stream go into the coder's state before each
// step, and the positions the step reached come back out, so that the
// codec never touches a state record.
#include "memory/blocks.h"
#include "zip/deflate_state.h"
#include "zip/inflate_state.h"
#include "zip/level_state.h"
#include "zip/zip.h"

namespace vek {

struct ZipStream {
    ZipStreamKind kind;
    uint32_t options;  // ZIP_CHECK_ADLER, ZIP_REFERENCE_PATH

    // The caller's areas.
    uint8_t* outputStart;
    uint8_t* outputPos;
    int32_t outputSize;
    const uint8_t* inputPos;
    int32_t inputCount;

    // The coder's state: the one of the stream's kind, the other null.
    ZipInflateState* inflate;
    ZipDeflateState* deflate;
};

namespace {

int32_t OutputFree(const ZipStream* stream) {
    return stream->outputSize - int32_t(stream->outputPos - stream->outputStart);
}

// Both records name their area fields alike.
template <typename State>
void Enter(const ZipStream* stream, State* state) {
    state->inputPos = stream->inputPos;
    state->inputCount = stream->inputCount;
    state->outputPos = stream->outputPos;
    state->outputFree = OutputFree(stream);
}

template <typename State>
void Leave(ZipStream* stream, const State* state) {
    stream->inputPos = state->inputPos;
    stream->inputCount = state->inputCount;
    stream->outputPos = state->outputPos;
}

// What the options ask of a state fresh from creation or reset.
void ApplyOptions(ZipStream* stream) {
    if (stream->inflate && (stream->options & ZIP_CHECK_ADLER)) ZipInflateCheckAdler(stream->inflate);
    if (stream->deflate) stream->deflate->referencePath = (stream->options & ZIP_REFERENCE_PATH) ? 1 : 0;
}

void ClearAreas(ZipStream* stream) {
    stream->outputStart = stream->outputPos = nullptr;
    stream->outputSize = 0;
    stream->inputPos = nullptr;
    stream->inputCount = 0;
}

// One decoder step on the stream's state with the stream's areas.
ZipResult RunInflateStep(ZipStream* stream, ZipResult (*step)(ZipInflateState*)) {
    if (!stream || stream->kind != ZipStreamKind::Inflate) return ZIP_E_INVALID;
    ZipInflateState* state = stream->inflate;
    Enter(stream, state);
    const ZipResult result = step(state);
    Leave(stream, state);
    return result;
}

ZipResult RunDeflateStep(ZipStream* stream, ZipDeflateState* state) {
    Enter(stream, state);
    state->outputSize = stream->outputSize;
    const ZipResult result = ZipCompress(state);
    Leave(stream, state);
    return result;
}

}  // namespace

ZipStream* ZipStreamCreate(ZipStreamKind kind, uint32_t options) {
    auto* stream = static_cast<ZipStream*>(VekMemAlloc(sizeof(ZipStream), VEK_MEM_ZERO));
    if (!stream) return nullptr;
    stream->kind = kind;
    stream->options = options;
    switch (kind) {
        case ZipStreamKind::Inflate: stream->inflate = ZipInflateCreate(); break;
        case ZipStreamKind::Deflate: stream->deflate = ZipDeflateCreate(); break;
    }
    if (!stream->inflate && !stream->deflate) {
        VekMemFree(stream);
        return nullptr;
    }
    ApplyOptions(stream);
    return stream;
}

void ZipStreamReset(ZipStream* stream) {
    if (!stream) return;
    ClearAreas(stream);
    ZipInflateReset(stream->inflate);
    ZipDeflateReset(stream->deflate);
    ApplyOptions(stream);
}

void ZipStreamFree(ZipStream* stream) {
    if (!stream) return;
    ZipInflateFree(stream->inflate);
    ZipDeflateFree(stream->deflate);
    VekMemFree(stream);
}

void ZipSetInput(ZipStream* stream, const uint8_t* bytes, int32_t count) {
    stream->inputPos = bytes;
    stream->inputCount = count;
}

void ZipSetOutput(ZipStream* stream, uint8_t* area, int32_t size) {
    stream->outputStart = area;
    stream->outputPos = area;
    stream->outputSize = size;
}

int32_t ZipOutputUsed(const ZipStream* stream) { return int32_t(stream->outputPos - stream->outputStart); }

ZipResult ZipInflateStream(ZipStream* stream) { return RunInflateStep(stream, ZipInflate); }

ZipResult ZipInflateDrainStream(ZipStream* stream) { return RunInflateStep(stream, ZipInflateDrain); }

ZipResult ZipDeflateSetLevel(ZipStream* stream, int32_t level) {
    if (!stream || stream->kind != ZipStreamKind::Deflate) return ZIP_E_INVALID;
    return ZipDeflateStateSetLevel(stream->deflate, level);
}

ZipResult ZipCompressStream(ZipStream* stream) {
    if (!stream) return ZIP_E_INVALID;
    switch (stream->kind) {
        case ZipStreamKind::Deflate: return RunDeflateStep(stream, stream->deflate);
        default: return ZIP_E_INVALID;  // a decoder
    }
}

}  // namespace vek
