// The handle's side of the calling protocol: areas set on the handle go
// into the state before each step, and the positions the step reached come
// back out, so that the page code never touches a state record.
#include "zip/deflate_state.h"
#include "zip/inflate_state.h"
#include "zip/zip.h"

namespace vek {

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

}  // namespace

void ZipSetInput(ZipStream* stream, const uint8_t* bytes, int32_t count) {
    stream->inputPos = bytes;
    stream->inputCount = count;
}

void ZipSetOutput(ZipStream* stream, uint8_t* area, int32_t size) {
    stream->outputStart = area;
    stream->outputPos = area;
    stream->outputSize = size;
}

namespace {

// One decoder step on the handle's state with the handle's areas.
ZipResult RunInflateStep(ZipStream* stream, ZipResult (*step)(ZipInflateState*)) {
    auto* state = stream ? static_cast<ZipInflateState*>(stream->state) : nullptr;
    if (!state) return ZIP_E_INVALID;
    Enter(stream, state);
    const ZipResult result = step(state);
    Leave(stream, state);
    return result;
}

}  // namespace

ZipResult ZipInflateStream(ZipStream* stream) { return RunInflateStep(stream, ZipInflate); }

void ZipInflateCheckAdler(ZipStream* stream) {
    auto* state = stream ? static_cast<ZipInflateState*>(stream->state) : nullptr;
    if (!state || state->step != InflateStep::Start) return;
    state->checkTrailer = 1;
    state->adler = 1;
}

ZipResult ZipInflateDrainStream(ZipStream* stream) { return RunInflateStep(stream, ZipInflateDrain); }

ZipResult ZipCompressStream(ZipStream* stream) {
    auto* state = stream ? static_cast<ZipDeflateState*>(stream->state) : nullptr;
    if (!state) return ZIP_E_INVALID;
    Enter(stream, state);
    state->outputSize = stream->outputSize;
    const ZipResult result = ZipCompress(state);
    Leave(stream, state);
    return result;
}

}  // namespace vek
