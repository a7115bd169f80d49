// The compression engine's stream and its entry points.
//
// The engine turns filtered rows into a zlib stream and back, in resumable
// steps over caller-owned buffers: the caller hands it an input area and an
// output area (at least one free byte), calls one step, and reacts to the
// result. Nothing is read or written outside the two areas. The engine knows
// nothing of PNG, tags or streams.
//
// A stream is the engine's own record: it is created, reset and freed here,
// knows which of the engine's coders it drives, and holds that coder's state
// and the caller's two areas. The caller holds a pointer and never looks
// inside.
#pragma once

#include <cstdint>

#include "zip/result.h"

namespace vek {

struct ZipStream;

// The coder a stream drives.
enum class ZipStreamKind : int32_t {
    Inflate,  // the decoder
    Deflate,  // the compressor (independent 32 KB blocks)
};

// Options of a stream, fixed at its creation and kept by its resets.
constexpr uint32_t ZIP_CHECK_ADLER = 1u << 0;     // decoder: read the Adler-32 after the last block and compare
                                                  // it with the bytes delivered; a mismatch is ZIP_E_CHECKSUM, in
                                                  // place of ZIP_STREAM_END. Without it the trailer is never read
                                                  // (the bytes after the last block are the caller's).
constexpr uint32_t ZIP_REFERENCE_PATH = 1u << 1;  // compressor: the plain algorithms step by step (same bytes)

// A new stream of that kind, ready for its first step, with no areas; null
// when memory runs out.
ZipStream* ZipStreamCreate(ZipStreamKind kind, uint32_t options);
// Takes the stream back to where its creation left it, with its options and
// no areas, releasing whatever its coder holds; allocates nothing. Accepts
// null.
void ZipStreamReset(ZipStream* stream);
// Releases the stream and everything its coder holds (partly built tables
// too). Accepts null.
void ZipStreamFree(ZipStream* stream);

// Before the stream's first step, on a compressor: compress at a level, 0
// (stored blocks) to 12 (smallest), instead of the default way; resets keep
// it. ZIP_E_INVALID for a null stream, a decoder, a level outside 0..12, or
// once the stream has started or has a level; ZIP_E_NO_MEMORY. The stream
// then takes the same steps and keeps the same protocol, except that a
// finish request with no byte ever given ends it with an empty final block.
ZipResult ZipDeflateSetLevel(ZipStream* stream, int32_t level);

// A new input area (the bytes the next steps take) or output area (where
// the next steps write, from its start), recorded on the stream.
void ZipSetInput(ZipStream* stream, const uint8_t* bytes, int32_t count);
void ZipSetOutput(ZipStream* stream, uint8_t* area, int32_t size);
// Bytes the steps have written into the output area since it was set.
int32_t ZipOutputUsed(const ZipStream* stream);

// One step of the stream's coder over its areas; the stream's positions in
// both areas follow. ZIP_E_INVALID for a null stream or one of the other
// kind.
ZipResult ZipInflateStream(ZipStream* stream);
ZipResult ZipCompressStream(ZipStream* stream);

// Hands the caller the decoded bytes the decoder still queues, as far as
// the output area has room, also after a failure (they decoded before it):
// ZIP_OUTPUT_FULL when some remain queued, else ZIP_OK. For a caller that
// will decode no further and wants everything that did decode.
ZipResult ZipInflateDrainStream(ZipStream* stream);

}  // namespace vek
