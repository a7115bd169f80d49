// The block encoder: one dynamic-Huffman deflate block from the first
// min(buffered, ZIP_BLOCK_LENGTH) bytes of the block buffer.
//
// Preparation runs in one call: greedy parse into tokens while counting the
// symbols, the three codes, and the header counts. Writing is resumable at
// any bit: every writing step advances its step or cursor before it writes,
// so a call that stops on a full output area resumes with the next item.
#pragma once

#include <cstdint>

#include "zip/adler32.h"
#include "zip/code_lengths.h"
#include "zip/deflate_state.h"

namespace vek {

// Tokens: the top two bits tell the kind.
constexpr uint16_t TOKEN_SYMBOL = 0x0000;          // literal byte or length symbol 257..285
constexpr uint16_t TOKEN_DISTANCE = 0x4000;        // distance code 0..29
constexpr uint16_t TOKEN_LENGTH_EXTRA = 0x8000;    // extra value of the preceding length symbol
constexpr uint16_t TOKEN_DISTANCE_EXTRA = 0xC000;  // extra value of the preceding distance code
constexpr uint16_t TOKEN_KIND = 0xC000;

struct LengthOrDistanceCode {
    int32_t code;      // length symbol 257..285, or distance code 0..29
    bool hasExtra;
    int32_t extra;     // value of the extra bits
    int32_t extraBits; // how many extra bits
};

// length 3..258
LengthOrDistanceCode ZipLengthCode(int32_t length);
// distance 1..32768
LengthOrDistanceCode ZipDistanceCode(int32_t distance);
// Extra bits that follow a length symbol or a distance code.
int32_t ZipLengthExtraBits(int32_t symbol);
int32_t ZipDistanceExtraBits(int32_t code);

// The next code-length item over the lengths of one alphabet, from *position
// up to end: false when none is left; otherwise the symbol 0..18 and its
// extra value, with *position moved past the lengths it covers.
bool ZipNextLengthRun(const HuffTree* tree, int32_t* position, int32_t end, int32_t* symbol, int32_t* extra);

// ZIP_OK block complete; ZIP_NEED_INPUT block complete, input used up and
// bytes buffered; ZIP_OUTPUT_FULL; or ZIP_E_NO_MEMORY.
ZipResult ZipDeflateBlock(ZipDeflateState* state);

// The ways of doing the compressor's work, which write the same bytes: the
// reference, and a fast path per build and class of processor. One is chosen
// when a stream starts (referencePath asks for the reference).
struct ZipDeflatePath {
    ZipAdler32Fn adler;
    bool flatHash;  // the match hash's layout (match_finder.h)
    // Parses the block's first n bytes into tokens and counts the symbols:
    // ZIP_OK, or ZIP_E_NO_MEMORY.
    ZipResult (*parse)(ZipDeflateState* s, int32_t n);
    ZipResult (*makeCodes)(HuffTree* tree, int32_t limited);
    // The code of a symbol; length 0 for a symbol without one.
    void (*codeOf)(const HuffTree* tree, uint32_t symbol, uint32_t* code, int32_t* length);
    // Writes tokens in bulk while the area has room to spare; the per-field
    // writer does the rest.
    void (*putTokens)(ZipDeflateState* s);
};

// The reference path, or the fast path of this build and processor.
const ZipDeflatePath* ZipDeflatePathFor(bool reference);

}  // namespace vek
