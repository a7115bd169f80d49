// The compressor's bit writer: fields go out least significant bit first,
// packed into bytes as they complete.
//
// The output area may fill at any byte. A write then returns ZIP_OUTPUT_FULL
// at once and keeps its remaining bits (up to 15 more than a byte) in the
// buffer, after the caller has given a fresh area. This is what lets every
// writing step of the compressor stop and resume at any bit.
//
// Each call of the compressor first drains the whole bytes left over
// (ZipDrainBits). Without that, areas of one byte would let the leftover
// grow by up to 8 bits per call, since every write then leaves after its
// first byte, and the 32-bit buffer would overflow after a few calls.
#include "zip/bit_writer.h"
#include "zip/deflate_state.h"

namespace vek {

ZipResult ZipPutBits(ZipDeflateState* state, uint32_t value, int32_t bitCount) {
    uint32_t buffer = uint32_t(state->bitBuffer) | (value << state->bitCount);
    int32_t count = state->bitCount + bitCount;
    while (count >= 8) {
        *state->outputPos++ = uint8_t(buffer);
        buffer >>= 8;
        count -= 8;
        if (--state->outputFree == 0) {
            state->bitBuffer = int32_t(buffer);
            state->bitCount = count;
            return ZIP_OUTPUT_FULL;
        }
    }
    state->bitBuffer = int32_t(buffer);
    state->bitCount = count;
    return ZIP_OK;
}

ZipResult ZipDrainBits(ZipDeflateState* state) {
    uint32_t buffer = uint32_t(state->bitBuffer);
    while (state->bitCount >= 8) {
        *state->outputPos++ = uint8_t(buffer);
        buffer >>= 8;
        state->bitCount -= 8;
        state->bitBuffer = int32_t(buffer);
        if (--state->outputFree == 0) return ZIP_OUTPUT_FULL;
    }
    return ZIP_OK;
}

ZipResult ZipFlushBits(ZipDeflateState* state) {
    uint32_t buffer = uint32_t(state->bitBuffer);
    while (state->bitCount > 0) {
        *state->outputPos++ = uint8_t(buffer);
        buffer >>= 8;
        state->bitCount = state->bitCount > 8 ? state->bitCount - 8 : 0;
        state->bitBuffer = int32_t(buffer);
        if (--state->outputFree == 0) return ZIP_OUTPUT_FULL;  // a later call writes the rest
    }
    state->bitBuffer = 0;
    state->bitCount = 0;
    return ZIP_OK;
}

}  // namespace vek
