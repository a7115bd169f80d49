// The compressor's outer step: zlib header, input gathered into the block
// buffer with the Adler-32 folded in, blocks handed to the block encoder,
// and the checksum after the final block.
//
// The block buffer holds one block of 32768 bytes plus one byte of
// look-ahead. A block is encoded only when the buffer is full or on the
// finish request, so the byte beyond the block stays buffered and the last
// block of a stream is never empty.
#include <cstring>

#include "memory/blocks.h"
#include "zip/bit_writer.h"
#include "zip/deflate_block.h"
#include "zip/deflate_format.h"
#include "zip/deflate_memory.h"
#include "zip/deflate_state.h"
#include "zip/level_state.h"
#include "zip/zip.h"

namespace vek {

namespace {

constexpr uint32_t ADLER_START = 1;

// Takes input into the block buffer; true when a block is to be encoded.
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
        s->checksum = s->path->adler(s->checksum, s->blockBuffer + s->fill, n);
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

ZipResult ZipCompress(ZipDeflateState* s) {
    if (!s) return ZIP_E_INVALID;
    if (s->levelState) return ZipLevelCompress(s);
    // Every write needs a byte of room; without one nothing is written.
    if (s->streamStep != StreamStep::Done && (s->outputFree <= 0 || !s->outputPos)) return ZIP_OUTPUT_FULL;
    // Leftover whole bytes go first, so no write starts with more than 7 bits held.
    if (ZipDrainBits(s) != 0) return ZIP_OUTPUT_FULL;
    for (;;) {
        switch (s->streamStep) {
            case StreamStep::Start:
                s->blockBufferSize = ZIP_BLOCK_BUFFER_SIZE;
                s->blockBufferBlock = static_cast<uint8_t*>(ZipDeflateAllocMovable(ZIP_BLOCK_BUFFER_SIZE + ZIP_BLOCK_BUFFER_SLACK, VEK_MEM_ZERO));
                if (!s->blockBufferBlock) {
                    s->blockBufferSize = 0;
                    return ZIP_E_NO_MEMORY;
                }
                s->blockBuffer = s->blockBufferBlock;
                s->fill = 0;
                s->buffered = 0;
                s->checksum = ADLER_START;
                s->path = ZipDeflatePathFor(s->referencePath != 0);
                s->streamStep = StreamStep::HeaderFirst;
                break;
            case StreamStep::HeaderFirst:
                s->streamStep = StreamStep::HeaderSecond;
                if (ZipPutBits(s, ZLIB_HEADER_CMF, 8) != 0) return ZIP_OUTPUT_FULL;
                break;
            case StreamStep::HeaderSecond:
                s->streamStep = StreamStep::Gather;
                if (ZipPutBits(s, ZLIB_HEADER_FLG, 8) != 0) return ZIP_OUTPUT_FULL;
                break;
            case StreamStep::Gather:
                if (s->resumeAfterBlock) {
                    // Resuming after the end of a block filled the area: an
                    // empty input here is the input the block used up.
                    s->resumeAfterBlock = 0;
                    if (s->inputCount <= 0) return ZIP_NEED_INPUT;
                }
                if (!GatherInput(s)) return ZIP_NEED_INPUT;
                s->streamStep = StreamStep::Block;
                s->blockStep = BlockStep::Prepare;
                break;
            case StreamStep::Block: {
                const ZipResult result = ZipDeflateBlock(s);
                if (result != 0) return result;
                break;
            }
            case StreamStep::Align:
                if (ZipFlushBits(s) != 0) return ZIP_OUTPUT_FULL;
                s->streamStep = StreamStep::ChecksumFirst;
                break;
            case StreamStep::ChecksumFirst:
            case StreamStep::ChecksumSecond:
            case StreamStep::ChecksumThird:
            case StreamStep::ChecksumLast: {
                const int32_t byte = int32_t(s->streamStep);
                const int32_t shift = 8 * (int32_t(StreamStep::ChecksumLast) - byte);
                s->streamStep = s->streamStep == StreamStep::ChecksumLast ? StreamStep::Done : StreamStep(byte + 1);
                if (ZipPutBits(s, (s->checksum >> shift) & 0xFF, 8) != 0) return ZIP_OUTPUT_FULL;
                break;
            }
            case StreamStep::Done:
                ReleaseBlockBuffer(s);
                return ZIP_STREAM_END;
            default:
                return ZIP_E_INVALID;  // a state this driver never sets
        }
    }
}

}  // namespace vek
