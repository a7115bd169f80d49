// The compressor's bit writer, over the output area of its state record:
// fields go out least significant bit first, packed into bytes as they
// complete, and a full area stops a write at any byte (bit_writer.cpp).
#pragma once

#include <cstdint>

#include "zip/result.h"

namespace vek {

struct ZipDeflateState;

// ZIP_OK, or ZIP_OUTPUT_FULL when the output area became full (bits still
// pending stay in the buffer and go out with the next write).
ZipResult ZipPutBits(ZipDeflateState* state, uint32_t value, int32_t bitCount);
ZipResult ZipFlushBits(ZipDeflateState* state);
// Writes the whole bytes still held after a full area, leaving at most 7
// bits: ZIP_OK, or ZIP_OUTPUT_FULL when the area filled again first.
ZipResult ZipDrainBits(ZipDeflateState* state);

}  // namespace vek
