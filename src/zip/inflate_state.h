// The decompressor's state record. The page code sets the input and output
// fields directly before each ZipInflate call; everything else is the
// decoder's own.
#pragma once

#include <cstdint>

#include "zip/huffman.h"

namespace vek {

constexpr int32_t ZIP_WINDOW_SIZE = 33026;  // 32768 of history + room for one 258-byte copy
constexpr int32_t ZIP_FLUSH_THRESHOLD = 32768;

struct ZipInflateState {
    int32_t step;
    uint8_t windowCode;   // CINFO of the zlib header; recorded, not acted on
    uint8_t blockType;    // 0 stored, 1 fixed, 2 dynamic
    int32_t savedSymbol;  // length symbol or distance code whose extra bits are awaited
    uint16_t matchLength;
    uint16_t matchDistance;
    uint16_t flushThreshold;
    uint16_t storedLeft;
    int32_t lastBlock;    // set once a BFINAL header is read; never cleared
    uint32_t bitBuffer;   // next bit in bit 0
    uint8_t bitCount;

    // Caller's areas.
    uint8_t* outputPos;
    int32_t outputFree;
    const uint8_t* inputPos;
    int32_t inputCount;

    // Window: circular history and queue of bytes not yet delivered.
    uint16_t windowRead;
    uint16_t pending;
    uint16_t windowSize;
    uint16_t windowWrite;
    uint8_t window[ZIP_WINDOW_SIZE];

    // Dynamic block header.
    int32_t hclen;
    int32_t codeLengthPos;
    HuffCodeList* codeLengthList;
    int32_t hlit;
    int32_t lengthsRead;
    HuffCodeList* literalList;
    uint8_t previousLength;
    int32_t hdist;
    HuffCodeList* distanceList;
    uint8_t zeroRunBits;
    uint8_t zeroRunBase;
};

}  // namespace vek
