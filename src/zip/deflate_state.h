// The compressor's state record. Only the engine sees it: the codec drives
// it through the stream of zip.h, which sets the input and output fields
// before each step; everything else is the compressor's own. Tests,
// fuzzers and benchmarks drive the record directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zip/deflate_format.h"
#include "zip/result.h"

namespace vek {

struct MatchHash;
struct HuffTree;
struct ZipDeflatePath;
struct ZipLevelState;

// A block covers at most as many bytes as a copy may reach back, so that
// every match inside it can be sent.
constexpr int32_t ZIP_BLOCK_LENGTH = ZIP_MAX_DISTANCE;
// The block buffer holds one block and one byte of look-ahead: a block is
// encoded only once a byte beyond it has arrived (or on the finish request).
constexpr int32_t ZIP_BLOCK_BUFFER_SIZE = ZIP_BLOCK_LENGTH + 1;
// Allocated beyond the block buffer's size, never filled: the match search
// loads 8 bytes at a time and may read this far past the last valid byte.
constexpr int32_t ZIP_BLOCK_BUFFER_SLACK = 8;
// A copy never takes more tokens than the bytes it covers.
constexpr int32_t ZIP_TOKEN_CAPACITY = ZIP_BLOCK_LENGTH;
// Code-length items of a block header: at most one per length it announces.
constexpr int32_t ZIP_MAX_LENGTH_RUNS = ZIP_MAX_LITERAL_LENGTHS + ZIP_MAX_DISTANCE_LENGTHS;

// Steps of ZipCompress. Each step is advanced before the write it names, so
// that a write stopped by a full area resumes with the next one.
//
//   Start -> HeaderFirst -> HeaderSecond -> Gather
//   Gather -> Block (buffer full, or the finish request) -> Gather, or
//             Align after the final block
//   Align -> ChecksumFirst -> ChecksumSecond -> ChecksumThird -> ChecksumLast -> Done
enum class StreamStep : int32_t {
    Start = 0,  // zero-filled record: allocate the block buffer
    HeaderFirst = 1,
    HeaderSecond = 2,
    Gather = 3,  // take input into the block buffer
    Block = 4,   // ZipDeflateBlock at its own step
    Done = 5,
    Align = 12,          // pad the last byte of the deflate data
    ChecksumFirst = 13,  // the Adler-32 bytes, most significant first
    ChecksumSecond = 14,
    ChecksumThird = 15,
    ChecksumLast = 16,
};

// Steps of ZipDeflateBlock; each writing step advances the step or the
// cursor before it writes.
//
//   Prepare -> Header -> Hlit -> Hdist -> Hclen -> CodeLengthLengths
//   -> LiteralLengths -> DistanceLengths -> Tokens -> Prepare (next block)
//   A run code's extra bits, stopped by a full area between code and bits,
//   wait in LiteralRepeatExtra / DistanceRepeatExtra, which go back to the
//   lengths step they came from.
enum class BlockStep : int32_t {
    Prepare = 1,
    Header = 2,
    Hlit = 3,
    Hdist = 4,
    Hclen = 5,
    CodeLengthLengths = 6,
    LiteralLengths = 7,
    DistanceLengths = 8,
    Tokens = 9,
    DistanceRepeatExtra = 10,
    LiteralRepeatExtra = 11,
};

struct ZipDeflateState {
    StreamStep streamStep;
    BlockStep blockStep;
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
    // The header's code-length items, as counted for the code-length code
    // and then written: symbol (low byte) and extra value (next byte); the
    // literal/length alphabet's come first.
    uint16_t lengthRuns[ZIP_MAX_LENGTH_RUNS];
    uint16_t literalRunCount;
    uint16_t lengthRunCount;

    // Set when the end-of-block code of a non-final block filled the output:
    // the call that resumes then may carry no input without being a finish
    // request, since the block had already taken all of it.
    int32_t resumeAfterBlock;
    // 1: follow the plain algorithms step by step (node-chunk hash chains,
    // code lookups in the lists, byte-wise checksum and bit writes). The
    // default fast path writes the same bytes; tests compare the two.
    int32_t referencePath;
    const ZipDeflatePath* path;  // set by the stream's first step from referencePath

    // Set by ZipDeflateSetLevel: the stream is the level compressor's
    // (level_state.h), which takes over every step; null for the default.
    ZipLevelState* levelState;
};

// A zero-filled record; null when memory runs out. Its first step
// allocates the work areas.
ZipDeflateState* ZipDeflateCreate();
// Back to what ZipDeflateCreate gives, keeping referencePath, releasing
// the work areas; allocates nothing.
void ZipDeflateReset(ZipDeflateState* state);
// Releases the work areas (partly built ones too) and the record. Accepts
// null.
void ZipDeflateFree(ZipDeflateState* state);

// One resumable step over the record's areas.
ZipResult ZipCompress(ZipDeflateState* state);

}  // namespace vek
