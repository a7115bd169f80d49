// The compression engine's stream handle and its entry points.
//
// The engine turns filtered rows into a zlib stream and back, in resumable
// steps over caller-owned buffers: the caller hands it an input area and an
// output area (at least one free byte), calls one step, and reacts to the
// result. Nothing is read or written outside the two areas. The engine knows
// nothing of PNG, tags or streams.
#pragma once

#include <cstdint>

#include "zip/result.h"

namespace vek {

struct ZipInflateState;
struct ZipDeflateState;

// The handle the page code holds. The state records are the engine's own:
// the caller sets areas on the handle, and the handle's step functions carry
// them into the state before the step and back out after it.
struct ZipStream {
    uint8_t* outputStart;
    uint8_t* outputPos;
    int32_t outputSize;
    const uint8_t* inputPos;
    int32_t inputCount;
    void* state;  // ZipInflateState or ZipDeflateState; null when none
};

// Zero-filled state records (fixed memory blocks); null when memory runs out.
ZipInflateState* ZipInflateCreate();
ZipDeflateState* ZipDeflateCreate();

ZipResult ZipInflate(ZipInflateState* state);
ZipResult ZipCompress(ZipDeflateState* state);

// A new input area (the bytes the next steps take) or output area (where
// the next steps write, from its start), recorded on the handle.
void ZipSetInput(ZipStream* stream, const uint8_t* bytes, int32_t count);
void ZipSetOutput(ZipStream* stream, uint8_t* area, int32_t size);

// ZipInflate or ZipCompress on the handle's state with the handle's areas;
// the handle's input and output positions follow the state afterwards.
// ZIP_E_INVALID without a state.
ZipResult ZipInflateStream(ZipStream* stream);
ZipResult ZipCompressStream(ZipStream* stream);

// Asks the decoder to read the Adler-32 that follows the last block and to
// compare it with the bytes it delivered; a mismatch is ZIP_E_CHECKSUM, in
// place of ZIP_STREAM_END. Without it the trailer is never read (the bytes
// after the last block are the caller's). Before the first step only.
void ZipInflateCheckAdler(ZipStream* stream);

// Hands the caller the decoded bytes the decoder still queues, as far as
// the output area has room, also after a failure (they decoded before it):
// ZIP_OUTPUT_FULL when some remain queued, else ZIP_OK. For a caller that
// will decode no further and wants everything that did decode.
ZipResult ZipInflateDrainStream(ZipStream* stream);

// Release the handle's state (accepting partly built ones) and clear it.
int32_t ZipInflateFree(ZipStream* stream);
int32_t ZipDeflateFree(ZipStream* stream);

}  // namespace vek
