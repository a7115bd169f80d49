// The decompressor's state record. Only the engine sees it: the codec
// drives it through the stream of zip.h, which sets the input and output
// fields before each step; everything else is the decoder's own. Tests,
// fuzzers and benchmarks drive the record directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zip/adler32.h"
#include "zip/deflate_format.h"
#include "zip/huffman.h"
#include "zip/result.h"

namespace vek {

constexpr int32_t ZIP_WINDOW_SIZE = ZIP_MAX_DISTANCE + ZIP_MAX_MATCH;  // history + room for one copy
// The most the queue of undelivered bytes holds before it is handed over:
// with one copy more it still fits the window.
constexpr int32_t ZIP_FLUSH_THRESHOLD = ZIP_WINDOW_SIZE - ZIP_MAX_MATCH;
// Bytes written past a copy by the word-at-a-time moves of the fast loop.
constexpr int32_t ZIP_COPY_OVERRUN = 16;

// Primary lookup tables of the fast decoding loop, built beside the lists.
// Codes longer than the primary index get second-level tables behind it,
// one per prefix. In a complete code every such prefix starts two codes or
// more, so the 288 literal/length symbols need at most 144 tables and the
// 30 distance codes at most 15; an incomplete code's prefixes past the last
// table are decoded from its list's table. The record stays small by it:
// under the 32-bit build's host heap a larger one is mapped afresh for every
// stream.
constexpr int32_t ZIP_FAST_LITERAL_BITS = 11;
constexpr int32_t ZIP_FAST_LITERAL_SUBTABLES = 144;
constexpr int32_t ZIP_FAST_DISTANCE_BITS = 10;
constexpr int32_t ZIP_FAST_DISTANCE_SUBTABLES = 16;
constexpr int32_t ZIP_FAST_DISTANCE_ENTRIES =
    (1 << ZIP_FAST_DISTANCE_BITS) + (1 << (HUFF_MAX_LENGTH - ZIP_FAST_DISTANCE_BITS)) * ZIP_FAST_DISTANCE_SUBTABLES;
constexpr int32_t ZIP_FAST_LITERAL_ENTRIES =
    (1 << ZIP_FAST_LITERAL_BITS) + (1 << (HUFF_MAX_LENGTH - ZIP_FAST_LITERAL_BITS)) * ZIP_FAST_LITERAL_SUBTABLES;

// The steps of ZipInflate. A step that runs out of input returns
// ZIP_NEED_INPUT and is repeated by the next call.
//
//   Start -> ZlibHeader -> BlockHeader
//   BlockHeader -> StoredLength -> StoredCheck -> StoredCopy -> BlockEnd
//               -> Literal                                    (fixed codes)
//               -> DynamicCounts -> CodeLengthLengths -> Lengths -> Literal
//                  (Lengths <-> Repeat, Lengths <-> ZeroRun while the
//                   HLIT + HDIST lengths are read)
//   Literal -> Literal | Flush         (a literal)
//           -> [LengthExtra] -> Distance -> [DistanceExtra] -> Copy
//           -> EndOfBlock -> BlockEnd
//   Copy -> Literal | Flush;  Flush -> Literal once the queue is delivered
//   BlockEnd -> BlockHeader, or the stream's end after the last block
//            -> Trailer -> BlockEnd, when the Adler-32 is to be checked
enum class InflateStep : int32_t {
    Start = 0,          // zero-filled record: first call
    ZlibHeader,
    BlockHeader,
    DynamicCounts,      // HLIT, HDIST, HCLEN
    CodeLengthLengths,  // the HCLEN 3-bit lengths
    Lengths,            // the HLIT + HDIST code lengths
    Repeat,             // code 16: extra bits of a repeat of the previous length
    ZeroRun,            // codes 17, 18: extra bits of a zero run
    StoredLength,
    StoredCheck,
    StoredCopy,
    Literal,            // next literal/length symbol
    LengthExtra,
    Distance,
    DistanceExtra,
    Copy,
    Flush,              // deliver the window queue when it reached the output's room
    EndOfBlock,         // deliver what is pending before the block ends
    BlockEnd,           // release the block's lists; stays here after the last block
    Trailer,            // the Adler-32 after the last block, when it is checked
};

// Cells each in-place list builds its table in; a table that needs more
// (only an incomplete code can) goes to a block of its own. A complete code
// needs at most its codes and one cell per sub-table.
constexpr uint32_t ZIP_LITERAL_CELL_AREA = 640;
constexpr uint32_t ZIP_DISTANCE_CELL_AREA = 128;
constexpr uint32_t ZIP_CODE_LENGTH_CELL_AREA = 160;

struct ZipInflateState {
    InflateStep step;
    uint8_t windowCode;   // CINFO of the zlib header; recorded, not acted on
    uint8_t blockType;    // 0 stored, 1 fixed, 2 dynamic
    int32_t savedSymbol;  // length symbol or distance code whose extra bits are awaited
    uint16_t matchLength;
    uint16_t matchDistance;
    uint16_t flushThreshold;
    uint16_t storedLeft;
    int32_t lastBlock;    // set once a BFINAL header is read; never cleared
    uint32_t bitBuffer;   // next bit in bit 0; bits above bitCount are zero
    uint8_t bitCount;

    // Caller's areas.
    uint8_t* outputPos;
    int32_t outputFree;
    const uint8_t* inputPos;
    int32_t inputCount;

    // Window positions: the window (below) is the circular history and the
    // queue of bytes not yet delivered.
    uint16_t windowRead;
    uint16_t pending;
    uint16_t windowSize;
    uint16_t windowWrite;
    // Set once windowWrite has gone round the window: until then it counts
    // every byte produced, and a copy may reach back at most that far.
    uint8_t windowWrapped;

    // Checking the stream's Adler-32 (asked for before the first step):
    // the form that sums, the running sum of the bytes delivered, how much
    // of the caller's area it covers, and the trailer as far as it has been
    // read.
    uint8_t checkTrailer;
    ZipAdler32Fn adler32;
    uint8_t trailerBytes;
    uint8_t trailerChecked;
    uint32_t adler;
    uint32_t trailer;
    const uint8_t* adlerFrom;

    // Dynamic block header.
    int32_t hclen;
    int32_t codeLengthPos;
    int32_t hlit;
    int32_t lengthsRead;
    uint8_t previousLength;
    int32_t hdist;
    uint8_t zeroRunBits;
    uint8_t zeroRunBase;

    // The block's codes, while it is decoded: the code-length code (in a
    // dynamic header), the literal/length code (the record's own, or the
    // fixed code, a constant of the program) and the distance code (dynamic
    // blocks). Null when the block has none yet.
    const HuffCodeList* codeLengthList;
    const HuffCodeList* literalList;
    const HuffCodeList* distanceList;

    // Set while the fast loop's tables below hold the current block's codes,
    // and once their literal entries are paired.
    uint8_t fastReady;
    uint8_t fastPaired;
    // Whether each of the block's codes is complete: every bit pattern
    // starts exactly one of its codes. A complete code needs at least its
    // code length in bits wherever its list's table would ask for more, so
    // its fast tables decode it for the steps too, and the fast form builds
    // no list table for it. And whether the code-length code's pattern
    // table (below) is there.
    uint8_t literalComplete;
    uint8_t distanceComplete;
    uint8_t codeLengthComplete;
    uint8_t codeLengthPatternsReady;

    // The first failure; once set, every later call returns it. Decoding on
    // after bad data would take whatever follows as valid symbols.
    ZipResult failure;

    // Everything above is cleared when the record is made or reset; what
    // follows is written before it is read (WORK_AREAS_START).

    // The dynamic codes' lists, in place: entries and tables in this record,
    // so that a block allocates nothing while its tables fit.
    HuffCodeList codeLengthCode;
    HuffCodeList literalCode;
    HuffCodeList distanceCode;
    HuffCode codeLengthEntries[CODE_LENGTH_CODES];
    HuffCode literalEntries[HUFF_FIXED_LITERAL_SYMBOLS];
    HuffCode distanceEntries[ZIP_MAX_DISTANCE_LENGTHS];
    HuffCell codeLengthCells[ZIP_CODE_LENGTH_CELL_AREA];
    HuffCell literalCells[ZIP_LITERAL_CELL_AREA];
    HuffCell distanceCells[ZIP_DISTANCE_CELL_AREA];

    // The HLIT + HDIST lengths as read (zeroed by each dynamic header); the
    // HCLEN code-length code lengths by symbol.
    uint8_t sequenceLengths[288 + 32];
    uint8_t codeLengthLengths[CODE_LENGTH_CODES];
    // The code-length code for every 7-bit pattern (its longest code):
    // symbol | code length << 5, 0 where no code begins.
    uint8_t codeLengthPatterns[1 << 7];

    // Fast loop tables for the current block (valid while fastReady is set):
    // literal/length and distance entries resolved from the lists' tables.
    uint32_t fastLiteral[ZIP_FAST_LITERAL_ENTRIES];
    uint32_t fastDistance[ZIP_FAST_DISTANCE_ENTRIES];

    // The window's bytes.
    uint8_t window[ZIP_WINDOW_SIZE];
};

// Where the part of the record that creation and reset leave as it is
// begins: the work areas, each written before it is read (a copy's word
// moves read bytes of the window that no byte delivered depends on).
#define ZIP_INFLATE_WORK_AREAS_START offsetof(ZipInflateState, codeLengthCode)

// A new record (a fixed memory block): step Start, empty window, no codes;
// null when memory runs out.
ZipInflateState* ZipInflateCreate();
// Back to what ZipInflateCreate gives, releasing the tables; allocates nothing.
void ZipInflateReset(ZipInflateState* state);
// Releases the tables (those of a step that failed part-way too) and the
// record. Accepts null.
void ZipInflateFree(ZipInflateState* state);
// Ends the block's codes: the lists emptied (a table that did not fit its
// area released), no code named, the fast tables stale.
void ZipInflateReleaseCodes(ZipInflateState* state);
// Asks for the Adler-32 after the last block to be read and compared
// (ZIP_CHECK_ADLER). Before the first step only.
void ZipInflateCheckAdler(ZipInflateState* state);

// One resumable step over the record's areas.
ZipResult ZipInflate(ZipInflateState* state);

// ZipInflate without the fast loop: every symbol goes through the named
// steps one at a time. Same results as ZipInflate; kept for tests.
ZipResult ZipInflateStepwise(ZipInflateState* state);

// The queue of decoded bytes into the output area (ZipInflateDrainStream).
ZipResult ZipInflateDrain(ZipInflateState* state);

// Internal to the decoder (inflate_fast.cpp). The fast tables of the
// block's codes, with single literal entries (a code that is not complete:
// paired); then the literal entries that a second literal's bits settle
// too made pairs.
void ZipBuildFastTables(ZipInflateState* state);
void ZipPairFastLiterals(ZipInflateState* state);
// The symbol at the head of the bit buffer and its code length (without
// extra bits) as the fast tables give them, for a complete code, with the
// buffer's bits above bitCount zero: a code no longer than the bits there
// is the stream's next symbol; a longer one says how many bits the symbol
// needs. Length 0 when the tables cannot tell. Literal/length symbols 286
// and 287 come as 286, distance codes 30 and 31 as 30.
struct ZipTableSymbol {
    uint32_t symbol;
    int32_t length;
};
ZipTableSymbol ZipFastLiteralAt(const ZipInflateState* state);
ZipTableSymbol ZipFastDistanceAt(const ZipInflateState* state);
// A list of the block for decoding with HuffDecode: its table built now
// when the fast form left it out (a complete code, whose table fits the
// record's area, so this cannot fail). Returns the list.
const HuffCodeList* ZipInflateDecodable(ZipInflateState* state, const HuffCodeList* list);
// Runs at the literal step while input and window room allow (building the
// tables first when the block has none yet); leaves `step` at Literal,
// Flush or EndOfBlock exactly as the step-by-step decoding would.
void ZipInflateFast(ZipInflateState* state);
// Copies matchLength bytes from matchDistance back, byte by byte through the
// circular window when needed; advances windowWrite, not pending.
void ZipWindowCopy(ZipInflateState* state);

// Whether a copy from `distance` back would reach before the first byte of
// the stream: only possible before the window has gone round once.
inline bool ZipReachesBeforeStart(const ZipInflateState* state, uint32_t distance) {
    return !state->windowWrapped && distance > state->windowWrite;
}

}  // namespace vek
