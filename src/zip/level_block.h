// The level compressor's block writer: symbol counts, length-limited code
// lengths, the three block kinds sized exactly and the smallest written,
// and the bit writer into the pending buffer.
#pragma once

#include <cstdint>

#include "zip/level_state.h"
#include "zip/level_tables.h"

namespace vek {

// Counts the symbols of count tokens into h (added to what it holds); the
// end-of-block symbol is not counted.
void LevelCountTokens(const uint32_t* tokens, int32_t count, LevelHistogram* h);
inline void LevelCountLiteral(LevelHistogram* h, uint32_t byte) { h->literal[byte]++; }
inline void LevelCountCopy(LevelHistogram* h, int32_t length, int32_t distance) {
    h->literal[LevelLengthSymbol(length)]++;
    h->distance[ZipDistanceCodeOf(distance)]++;
}

// Length-limited prefix code lengths for count symbols (at most 288) from
// their frequencies: a Huffman tree, its depths capped at limit with the
// code kept complete. Unused symbols get 0; a single used symbol gets 1,
// and so does one other, since decoders accept a lone code of 1 bit only
// as one of two.
void LevelCodeLengths(const uint32_t* frequency, int32_t count, int32_t limit, uint8_t* lengths);
// Canonical codes from lengths, bit-reversed for writing least significant
// bit first; 0 for a length of 0.
void LevelCanonicalCodes(const uint8_t* lengths, int32_t count, uint16_t* codes);

// Bits a dynamic block of these tokens takes, header and end of block
// included.
uint64_t LevelDynamicBits(const uint32_t* tokens, int32_t count);

// Bits the tokens counted in h take with the given lengths, copies' extra
// bits included, the end of block excluded.
uint64_t LevelDataBits(const LevelHistogram& h, const uint8_t* literalLengths, const uint8_t* distanceLengths);

// Writes tokens [0, count), which cover inputLength bytes from window index
// firstIndex (negative: before the window), as blocks into the pending buffer: split by
// cost where the level asks for it, each block as the smallest of fixed,
// dynamic and, where its input is still in the window, stored. final marks
// the last block. A block then never takes more than its fixed-code form,
// at most 4 bytes a token, which with LEVEL_BLOCK_MARGIN bounds the pending
// buffer.
void LevelWriteTokens(ZipLevelState* z, const uint32_t* tokens, int32_t count, int32_t inputLength,
                      int32_t firstIndex, bool final);
// The same with the blocks given.
struct LevelBlockPlan;
void LevelWritePlanned(ZipLevelState* z, const uint32_t* tokens, const LevelBlockPlan& plan, int32_t firstIndex,
                       bool final);
// The bytes as stored blocks of at most 65535 bytes (one empty block for
// none), the last one final when final is set.
void LevelWriteStored(ZipLevelState* z, const uint8_t* bytes, int32_t count, bool final);
// An empty final block: the stream's end when no byte was ever given.
void LevelWriteEmptyFinal(ZipLevelState* z);
// Pads the bits to a byte and appends the Adler-32, most significant first.
void LevelWriteTrailer(ZipLevelState* z);
// Writes up to 24 bits into the pending buffer, least significant first.
void LevelPutBits(ZipLevelState* z, uint32_t value, int32_t bitCount);

// Room the writer needs in the pending buffer beyond the input's stored
// size: block headers, stored block framing of up to LEVEL_MAX_BLOCKS
// blocks, the trailer, and the fast writer's whole-word stores.
constexpr int32_t LEVEL_MAX_BLOCKS = 64;
constexpr int32_t LEVEL_BLOCK_MARGIN = 16 * LEVEL_MAX_BLOCKS + 1024;

// Token writers: 64-bit (or 32-bit) accumulator with whole-word stores, and
// one field at a time through LevelPutBits.
void LevelWriteTokensFast(ZipLevelState* z, const uint32_t* tokens, int32_t count);
void LevelWriteTokensPlain(ZipLevelState* z, const uint32_t* tokens, int32_t count);

}  // namespace vek
