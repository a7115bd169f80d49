// The level compressor's state record: a compressor with levels 0 to 12
// beside the default one, driven through the same handle and protocol.
//
// Where the default compressor encodes independent 32 KB blocks, this one
// keeps a sliding 32 KB window across its input: the input goes into the
// window buffer behind up to 32 KB of history, and once a unit of input is
// buffered with enough look-ahead behind it (or on the finish request) the
// unit is parsed into tokens in one go. Tokens gather over units until the
// level's block tokens are reached (or the input ends); then they are split
// into blocks by cost and encoded into the pending buffer, which later steps
// drain into the caller's areas. Every decision thus depends on the input
// and the finish request only, never on how the input was cut or how large
// the areas are.
//
// Levels: 0 stored blocks; 1 a greedy parse over buckets of the newest
// positions; 2-4 greedy over hash chains; 5-9 lazy matching with longer
// chains; 10-12 near-optimal parsing over binary trees.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zip/adler32.h"
#include "zip/level_costs.h"
#include "zip/level_tables.h"
#include "zip/machine_word.h"
#include "zip/result.h"

namespace vek {

struct ZipDeflateState;
struct ZipLevelState;

constexpr int32_t ZIP_LEVEL_MIN = 0;
constexpr int32_t ZIP_LEVEL_MAX = 12;

constexpr int32_t LEVEL_WINDOW = 32768;          // history a copy may reach back into
constexpr int32_t LEVEL_WINDOW_MASK = LEVEL_WINDOW - 1;
// Input beyond a unit's end that must be buffered before the unit is parsed:
// a lazy parse may run up to 510 positions past the end (each step a longer
// copy, up to two positions a step), then take a 258-byte copy, and every
// search reads 258 bytes on and a word beyond: 778 bytes at most.
constexpr int32_t LEVEL_LOOKAHEAD = 1024;
// Allocated beyond the window buffer and never valid: word loads near the
// end of the input may read this far past it.
constexpr int32_t LEVEL_SLACK = 32;
constexpr int32_t LEVEL_STORED_MAX = 65535;  // the most bytes one stored block holds
constexpr uint32_t LEVEL_BASE_OFFSET = 2 * LEVEL_WINDOW;
// Tokens a parse may add beyond the level's block tokens (level_parse.h).
constexpr int32_t LEVEL_TOKEN_OVERRUN = 1024;

// Tokens: a literal is its byte (below 2^16); a copy is its length (3..258)
// above bit 16 and its distance (1..32768) below.
constexpr uint32_t LEVEL_TOKEN_LENGTH_SHIFT = 16;
inline uint32_t LevelCopyToken(int32_t length, int32_t distance) {
    return uint32_t(length) << LEVEL_TOKEN_LENGTH_SHIFT | uint32_t(distance);
}
inline bool LevelIsCopy(uint32_t token) { return token >> LEVEL_TOKEN_LENGTH_SHIFT != 0; }
inline int32_t LevelCopyLength(uint32_t token) { return int32_t(token >> LEVEL_TOKEN_LENGTH_SHIFT); }
inline int32_t LevelCopyDistance(uint32_t token) { return int32_t(token & 0xFFFF); }

enum class LevelParse : int32_t {
    Stored = 0,
    BucketGreedy = 1,  // greedy over buckets of the newest positions, no chains
    Greedy = 2,        // greedy over hash chains
    Lazy = 3,          // looks one position on before taking a copy
    Lazy2 = 4,         // looks one and two positions on
    Optimal = 5,       // minimum cost over the unit by estimated code lengths
};
constexpr int32_t LEVEL_PARSE_KINDS = 6;

// What one level does. Fixed per level (LevelParamsFor).
struct ZipLevelParams {
    LevelParse parse;
    int32_t chainDepth;     // candidates a search looks at
    int32_t niceLength;     // a copy this long ends the search (and, lazy, the look-ahead)
    int32_t goodLength;     // lazy: from a copy this long on, the look-ahead search goes a quarter as deep
    int32_t insertLimit;    // greedy: copies longer than this insert (almost) none of what they cover
    int32_t peekLength;     // greedy: a copy up to this long gives way to a longer one a position on
    int32_t unitInput;      // most input bytes one parse takes
    int32_t blockTokens;    // tokens gathered before blocks are written
    int32_t splitBlocks;    // 1: the unit is split into blocks by estimated cost
    int32_t passes;         // optimal: cost-model passes per block
    int32_t searchInside;   // optimal: 1 searches the positions a long copy covers too
    int32_t exactLiterals;  // greedy: 1 weighs a short copy against its literals' own costs, 0 at the average
                            // literal's (the lazy parses always weigh exactly)
};

// The forms of the compressor's kernels, chosen once when a stream starts:
// the fast forms, or the plain ones that tests hold them to.
struct ZipLevelPath {
    // The parses of level_parse.h by LevelParse (Lazy and Lazy2 share one).
    int32_t (*parse[LEVEL_PARSE_KINDS])(ZipLevelState* z, int32_t start, int32_t target);
    // Writes the tokens of one block with its codes into the pending buffer.
    void (*writeTokens)(ZipLevelState* z, const uint32_t* tokens, int32_t count);
};

const ZipLevelPath* ZipLevelPathFor(bool reference);
const ZipLevelParams* ZipLevelParamsFor(int32_t level);
// Bytes a stream at the level holds at most: both state records and every
// buffer and table it allocates: 0.16 MB at level 0, 0.73 to 0.92 MB at 1
// to 9, 5.9 MB at 10 to 12.
size_t ZipLevelMemoryBytes(int32_t level);

// Steps of ZipLevelCompress.
enum class LevelStep : int32_t {
    Start = 0,   // allocate, put the zlib header into the pending buffer
    Data = 1,    // take input, encode units
    Trailer = 2, // the final block and the checksum are pending
    Done = 3,
};

// Match-finder tables of the hash-chain levels (2-9). Positions are stream
// offsets (window index + windowBase); a candidate counts only at a distance
// of 1..32768, and its bytes are compared, so an entry too old to be in the
// window is passed over however stale it is.
constexpr int32_t LEVEL_CHAIN_HASH_BITS = 15;
constexpr int32_t LEVEL_NEAR4_BITS = 15;
constexpr int32_t LEVEL_NEAR3_BITS = 14;
struct LevelChainTables {
    uint32_t heads[1 << LEVEL_CHAIN_HASH_BITS];  // newest position per hash of 5 bytes
    uint16_t links[LEVEL_WINDOW];                // per position: distance to the next older one of its hash
    uint32_t near4[1 << LEVEL_NEAR4_BITS];       // newest position per hash of 4 bytes
    uint32_t near3[1 << LEVEL_NEAR3_BITS];       // newest position per hash of 3 bytes
};

// Level 1's tables: per hash of 4 bytes its newest positions, per hash of
// 3 bytes the newest.
constexpr int32_t LEVEL_BUCKET_WAYS = 2;
constexpr int32_t LEVEL_BUCKET_BITS = 16;
constexpr int32_t LEVEL_BUCKET_NEAR3_BITS = 14;
struct LevelBucketTables {
    uint32_t slots[LEVEL_BUCKET_WAYS << LEVEL_BUCKET_BITS];
    uint32_t near3[1 << LEVEL_BUCKET_NEAR3_BITS];
};

struct LevelOptimalTables;
struct LevelSplitter;

struct LevelHistogram {
    uint32_t literal[LEVEL_LITERAL_SYMBOLS];
    uint32_t distance[LEVEL_DISTANCE_SYMBOLS];
};

// Code of one alphabet for the block being written: per symbol its
// bit-reversed code and its length.
struct LevelCode {
    uint16_t code[288];
    uint8_t length[288];
};

struct ZipLevelState {
    int32_t level;
    LevelStep step;
    const ZipLevelParams* params;
    const ZipLevelPath* path;
    ZipAdler32Fn adler;  // the plain form on the reference path, else the processor's fastest
    uint32_t checksum;

    // Window buffer: history before unitStart, unparsed input from it to fill.
    uint8_t* window;
    int32_t windowCapacity;  // bytes the buffer holds (the slack lies beyond)
    int32_t unitStart;
    int32_t fill;
    // Stream offset of window[0] plus LEVEL_BASE_OFFSET: positions in the
    // match tables are such offsets, and the tables' zero entries then lie
    // too far back to count.
    uint32_t windowBase;

    // Tokens not yet written, from stream offset (as windowBase) blockStart.
    uint32_t* tokens;
    int32_t tokenCount;
    int32_t tokenCapacity;
    uint32_t blockStart;
    // Their counts, kept by the parses that count as they go (countsKept).
    LevelHistogram counts;
    int32_t countsKept;
    int32_t nextSnapshot;  // the token count at which the parse next gives the splitter its counts

    LevelChainTables* chain;
    LevelBucketTables* buckets;
    LevelOptimalTables* optimal;
    LevelSplitter* splitter;  // levels that split blocks by cost

    // Encoded bytes waiting for the caller's areas; bits of a byte not yet
    // complete wait in bitBuffer.
    uint8_t* pending;
    int32_t pendingCapacity;
    int32_t pendingStart;
    int32_t pendingEnd;
    ZipRegister bitBuffer;
    int32_t bitCount;

    // The block being written: its codes.
    LevelCode literalCode;
    LevelCode distanceCode;
    // What the parses weigh copies with: from the last block written.
    LevelCosts costs;

    // Set when an area filled while the input was used up: the call that
    // resumes then carries no input without being a finish request.
    int32_t resumeWithoutInput;
    int32_t finishing;  // the finish request was seen
};

// The level compressor's step, on the handle's state record (which carries
// the caller's areas); the protocol of ZipCompress.
ZipResult ZipLevelCompress(ZipDeflateState* s);
// Before the record's first step: the record becomes the level compressor's
// (see ZipDeflateSetLevel).
ZipResult ZipDeflateStateSetLevel(ZipDeflateState* state, int32_t level);
// Back to the state ZipDeflateStateSetLevel left, with the same level,
// releasing the buffers; allocates nothing. Accepts null.
void ZipLevelReset(ZipLevelState* z);
// Releases everything the level state holds and the record; clears the slot.
void ZipLevelFree(ZipLevelState** slot);

}  // namespace vek
