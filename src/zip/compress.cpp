// The compressor's outer step: zlib header, input gathered into the block
// buffer with the Adler-32 folded in, blocks handed to the block encoder,
// and the checksum after the final block.
//
// The block buffer holds one block of 32768 bytes plus one byte of
// look-ahead. A block is encoded only when the buffer is full or on the
// finish request, so the byte beyond the block stays buffered and the last
// block of a stream is never empty.
#include <cstring>

#include "io/memory.h"
#include "vekpng/codes.h"
#include "zip/deflate_block.h"
#include "zip/deflate_state.h"
#include "zip/zip.h"

namespace vek {

namespace {

// Stream steps; the step is advanced before the action it names, so that a
// write stopped by a full area resumes with the next action.
enum StreamStep : int32_t {
    STREAM_START = 0,
    STREAM_HEADER_FIRST = 1,
    STREAM_HEADER_SECOND = 2,
    STREAM_GATHER = 3,
    STREAM_BLOCK = 4,
    STREAM_DONE = 5,
    STREAM_ALIGN = 12,
    STREAM_CHECKSUM_FIRST = 13,  // 13..16: checksum bytes, most significant first
    STREAM_CHECKSUM_LAST = 16,
};

constexpr uint32_t ADLER_MODULUS = 65521;
constexpr int32_t ADLER_RUN = 5552;  // most bytes whose sums cannot overflow 32 bits before the modulo

uint32_t AdlerPlain(uint32_t adler, const uint8_t* bytes, int32_t count) {
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    for (int32_t i = 0; i < count; i++) {
        a = (a + bytes[i]) % ADLER_MODULUS;
        b = (b + a) % ADLER_MODULUS;
    }
    return (b << 16) | a;
}

uint32_t AdlerFast(uint32_t adler, const uint8_t* bytes, int32_t count) {
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    while (count > 0) {
        int32_t run = count < ADLER_RUN ? count : ADLER_RUN;
        count -= run;
        // Eight bytes at once: b gains 8 a plus the bytes weighted 8 down
        // to 1, the same sums as byte by byte without the chain from a to b.
        for (; run >= 8; run -= 8, bytes += 8) {
            const uint32_t sum = uint32_t(bytes[0]) + bytes[1] + bytes[2] + bytes[3] + bytes[4] + bytes[5] + bytes[6] +
                                 bytes[7];
            const uint32_t weighted = 8 * uint32_t(bytes[0]) + 7 * uint32_t(bytes[1]) + 6 * uint32_t(bytes[2]) +
                                      5 * uint32_t(bytes[3]) + 4 * uint32_t(bytes[4]) + 3 * uint32_t(bytes[5]) +
                                      2 * uint32_t(bytes[6]) + bytes[7];
            b += 8 * a + weighted;
            a += sum;
        }
        for (; run > 0; run--) {
            a += *bytes++;
            b += a;
        }
        a %= ADLER_MODULUS;
        b %= ADLER_MODULUS;
    }
    return (b << 16) | a;
}

// Step 3: take input; true when a block is to be encoded.
bool GatherInput(ZipDeflateState* s) {
    const int32_t available = s->inputCount > 0 && s->inputPos ? s->inputCount : 0;
    if (available == 0 && s->fill > 0) {
        s->final = 1;  // the finish request; a full buffer never waits here
        s->fill = 0;
        return true;
    }
    const int32_t room = s->blockBufferSize - s->fill;
    const int32_t n = available < room ? available : room;
    if (n > 0) {
        std::memcpy(s->blockBuffer + s->fill, s->inputPos, size_t(n));
        s->checksum = s->referencePath ? AdlerPlain(s->checksum, s->blockBuffer + s->fill, n)
                                       : AdlerFast(s->checksum, s->blockBuffer + s->fill, n);
        s->fill += n;
        s->buffered += n;
        s->inputPos += n;
        s->inputCount -= n;
    }
    if (s->fill < s->blockBufferSize) return false;
    s->fill = 0;
    return true;
}

void ReleaseBlockBuffer(ZipDeflateState* s) {
    ZipDeflateReleaseMovable(s->blockBufferBlock);
    s->blockBufferBlock = nullptr;
    s->blockBuffer = nullptr;
    s->blockBufferSize = 0;
}

}  // namespace

int32_t ZipCompress(ZipDeflateState* s) {
    if (!s) return VEK_E_INVALID_PARAM;
    // Every write needs a byte of room; without one nothing is written.
    if (s->streamStep != STREAM_DONE && (s->outputFree <= 0 || !s->outputPos)) return ZIP_OUTPUT_FULL;
    // Leftover whole bytes go first, so no write starts with more than 7 bits held.
    if (ZipDrainBits(s) != 0) return ZIP_OUTPUT_FULL;
    for (;;) {
        switch (s->streamStep) {
            case STREAM_START:
                s->blockBufferSize = ZIP_BLOCK_BUFFER_SIZE;
                s->blockBufferBlock = static_cast<uint8_t*>(ZipDeflateAllocMovable(ZIP_BLOCK_BUFFER_SIZE + ZIP_BLOCK_BUFFER_SLACK, VEK_MEM_ZERO));
                if (!s->blockBufferBlock) {
                    s->blockBufferSize = 0;
                    return VEK_E_NO_MEMORY;
                }
                s->blockBuffer = s->blockBufferBlock;
                s->fill = 0;
                s->buffered = 0;
                s->checksum = 1;
                s->streamStep = STREAM_HEADER_FIRST;
                break;
            case STREAM_HEADER_FIRST:
                s->streamStep = STREAM_HEADER_SECOND;
                if (ZipPutBits(s, 0x78, 8) != 0) return ZIP_OUTPUT_FULL;
                break;
            case STREAM_HEADER_SECOND:
                s->streamStep = STREAM_GATHER;
                if (ZipPutBits(s, 0x9C, 8) != 0) return ZIP_OUTPUT_FULL;
                break;
            case STREAM_GATHER:
                if (s->resumeAfterBlock) {
                    // Resuming after the end of a block filled the area: an
                    // empty input here is the input the block used up.
                    s->resumeAfterBlock = 0;
                    if (s->inputCount <= 0) return ZIP_NEED_INPUT;
                }
                if (!GatherInput(s)) return ZIP_NEED_INPUT;
                s->streamStep = STREAM_BLOCK;
                s->blockStep = BLOCK_PREPARE;
                break;
            case STREAM_BLOCK: {
                int32_t result = ZipDeflateBlock(s);
                if (result != 0) return result;
                break;
            }
            case STREAM_ALIGN:
                if (ZipFlushBits(s) != 0) return ZIP_OUTPUT_FULL;
                s->streamStep = STREAM_CHECKSUM_FIRST;
                break;
            case STREAM_CHECKSUM_FIRST:
            case STREAM_CHECKSUM_FIRST + 1:
            case STREAM_CHECKSUM_FIRST + 2:
            case STREAM_CHECKSUM_LAST: {
                const int32_t shift = 8 * (STREAM_CHECKSUM_LAST - s->streamStep);
                s->streamStep = s->streamStep == STREAM_CHECKSUM_LAST ? STREAM_DONE : s->streamStep + 1;
                if (ZipPutBits(s, (s->checksum >> shift) & 0xFF, 8) != 0) return ZIP_OUTPUT_FULL;
                break;
            }
            case STREAM_DONE:
                ReleaseBlockBuffer(s);
                return ZIP_STREAM_END;
            default:
                return VEK_E_INVALID_PARAM;  // a state this driver never sets
        }
    }
}

}  // namespace vek
