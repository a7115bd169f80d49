// The compressor's state record. The page code sets the input and output
// fields directly before each ZipCompress call; everything else is the
// compressor's own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vek {

struct MatchHash;
struct HuffTree;

constexpr int32_t ZIP_BLOCK_BUFFER_SIZE = 32769;  // one 32768-byte block + one byte of look-ahead
// Allocated beyond the block buffer's size, never filled: the match search
// loads 8 bytes at a time and may read this far past the last valid byte.
constexpr int32_t ZIP_BLOCK_BUFFER_SLACK = 8;
constexpr int32_t ZIP_BLOCK_LENGTH = 32768;
constexpr int32_t ZIP_TOKEN_CAPACITY = 32768;     // a copy never takes more tokens than bytes it covers

struct ZipDeflateState {
    int32_t streamStep;
    int32_t blockStep;
    int32_t final;
    int32_t cursor;
    int32_t pendingRepeat;  // code-length symbol (low byte) and its extra value (next byte)
    int32_t bitBuffer;      // first bit in bit 0
    int32_t bitCount;
    uint16_t hclenCount;
    uint16_t hlitCount;
    uint16_t hdistCount;
    uint32_t checksum;      // running Adler-32 of the input

    // Caller's areas.
    uint8_t* outputPos;
    int32_t outputFree;
    int32_t outputSize;     // kept for the caller; not read by the engine
    const uint8_t* inputPos;
    int32_t inputCount;

    int32_t blockBufferSize;
    int32_t buffered;
    int32_t searchEnd;
    int32_t fill;
    uint8_t* blockBufferBlock;  // as allocated, for release
    uint8_t* blockBuffer;       // working pointer
    int32_t tokenCapacity;
    int32_t tokenCount;
    uint16_t* tokenBufferBlock;
    uint16_t* tokenBuffer;
    MatchHash* matchHash;
    HuffTree* literalTree;
    HuffTree* distanceTree;
    HuffTree* codeLengthTree;

    // Set when the end-of-block code of a non-final block filled the output:
    // the call that resumes then may carry no input without being a finish
    // request, since the block had already taken all of it.
    int32_t resumeAfterBlock;
    // 1: follow the plain algorithms step by step (node-chunk hash chains,
    // code lookups in the lists, byte-wise checksum and bit writes). The
    // default fast path writes the same bytes; tests compare the two.
    int32_t referencePath;
};

// Bit writer: 0, or ZIP_OUTPUT_FULL when the output area became full (bits
// still pending stay in the buffer and go out with the next write).
int32_t ZipPutBits(ZipDeflateState* state, uint32_t value, int32_t bitCount);
int32_t ZipFlushBits(ZipDeflateState* state);
// Writes the whole bytes still held after a full area, leaving at most 7
// bits: 0, or ZIP_OUTPUT_FULL when the area filled again first.
int32_t ZipDrainBits(ZipDeflateState* state);

// Every block the compressor allocates goes through these, so that tests can
// make any one of them fail and check that the state still releases cleanly.
void* ZipDeflateAlloc(size_t byteCount, uint32_t flags);
void ZipDeflateRelease(void* block);
void* ZipDeflateAllocMovable(size_t byteCount, uint32_t flags);
void ZipDeflateReleaseMovable(void* block);

}  // namespace vek
