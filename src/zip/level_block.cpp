// The level compressor's blocks: counts, the dynamic header, the choice of
// block kind by exact size, and the writers into the pending buffer.
//
// Every block is sized three ways before a bit is written: stored (from
// the bit position the block starts at), with the fixed code, and with its
// own code and header. The smallest is written, so a block never takes
// more than its bytes stored, which bounds what the pending buffer holds.
#include "zip/level_block.h"

#include <cstring>

#include "zip/deflate_format.h"
#include "zip/level_split.h"

namespace vek {

namespace {

constexpr int32_t LITERAL_LIMIT = ZIP_MAX_CODE_BITS;
constexpr int32_t CODE_LENGTH_LIMIT = 7;

// ---------------------------------------------------------------------------
// The dynamic header
// ---------------------------------------------------------------------------

struct DynamicHeader {
    int32_t hlit;
    int32_t hdist;
    int32_t hclen;
    int32_t itemCount;
    uint8_t items[LEVEL_LITERAL_SYMBOLS + LEVEL_DISTANCE_SYMBOLS];  // code-length symbols 0..18
    uint8_t extras[LEVEL_LITERAL_SYMBOLS + LEVEL_DISTANCE_SYMBOLS];  // their extra values
    uint8_t codeLengthLengths[CODE_LENGTH_CODES];
    uint16_t codeLengthCodes[CODE_LENGTH_CODES];
    uint64_t bits;  // the header's size from HLIT on (the 3 block-type bits excluded)
};

int32_t RepeatExtraBits(int32_t symbol) { return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0; }

// The code-length items of one alphabet's lengths: zero runs as 17 or 18,
// other runs as the length once and then 16 for each 3 to 6 more.
void AddRuns(DynamicHeader* h, const uint8_t* lengths, int32_t count) {
    int32_t i = 0;
    while (i < count) {
        const uint8_t length = lengths[i];
        int32_t run = 1;
        while (i + run < count && lengths[i + run] == length) run++;
        i += run;
        if (length == 0) {
            while (run >= 11) {
                const int32_t n = run < 138 ? run : 138;
                h->items[h->itemCount] = 18;
                h->extras[h->itemCount++] = uint8_t(n - 11);
                run -= n;
            }
            if (run >= 3) {
                h->items[h->itemCount] = 17;
                h->extras[h->itemCount++] = uint8_t(run - 3);
                run = 0;
            }
        } else {
            h->items[h->itemCount] = length;
            h->extras[h->itemCount++] = 0;
            run--;
            while (run >= 3) {
                const int32_t n = run < 6 ? run : 6;
                h->items[h->itemCount] = 16;
                h->extras[h->itemCount++] = uint8_t(n - 3);
                run -= n;
            }
        }
        for (; run > 0; run--) {
            h->items[h->itemCount] = length;
            h->extras[h->itemCount++] = 0;
        }
    }
}

void BuildHeader(const uint8_t* literalLengths, const uint8_t* distanceLengths, DynamicHeader* h) {
    h->hlit = 286;
    while (h->hlit > 257 && literalLengths[h->hlit - 1] == 0) h->hlit--;
    h->hdist = 30;
    while (h->hdist > 1 && distanceLengths[h->hdist - 1] == 0) h->hdist--;
    h->itemCount = 0;
    AddRuns(h, literalLengths, h->hlit);
    AddRuns(h, distanceLengths, h->hdist);
    uint32_t frequency[CODE_LENGTH_CODES] = {};
    for (int32_t k = 0; k < h->itemCount; k++) frequency[h->items[k]]++;
    LevelCodeLengths(frequency, CODE_LENGTH_CODES, CODE_LENGTH_LIMIT, h->codeLengthLengths);
    LevelCanonicalCodes(h->codeLengthLengths, CODE_LENGTH_CODES, h->codeLengthCodes);
    h->hclen = CODE_LENGTH_CODES;
    while (h->hclen > HCLEN_BASE && h->codeLengthLengths[ZIP_CODE_LENGTH_ORDER[h->hclen - 1]] == 0) h->hclen--;
    uint64_t bits = HLIT_BITS + HDIST_BITS + HCLEN_BITS + uint64_t(CODE_LENGTH_LENGTH_BITS) * uint64_t(h->hclen);
    for (int32_t s = 0; s < CODE_LENGTH_CODES; s++)
        bits += uint64_t(frequency[s]) * uint64_t(h->codeLengthLengths[s] + RepeatExtraBits(s));
    h->bits = bits;
}

void WriteHeader(ZipLevelState* z, const DynamicHeader& h) {
    LevelPutBits(z, uint32_t(h.hlit - HLIT_BASE), HLIT_BITS);
    LevelPutBits(z, uint32_t(h.hdist - HDIST_BASE), HDIST_BITS);
    LevelPutBits(z, uint32_t(h.hclen - HCLEN_BASE), HCLEN_BITS);
    for (int32_t k = 0; k < h.hclen; k++)
        LevelPutBits(z, h.codeLengthLengths[ZIP_CODE_LENGTH_ORDER[k]], CODE_LENGTH_LENGTH_BITS);
    for (int32_t k = 0; k < h.itemCount; k++) {
        const int32_t symbol = h.items[k];
        LevelPutBits(z, h.codeLengthCodes[symbol], h.codeLengthLengths[symbol]);
        if (symbol >= 16) LevelPutBits(z, h.extras[k], RepeatExtraBits(symbol));
    }
}

// ---------------------------------------------------------------------------
// Block kinds
// ---------------------------------------------------------------------------

// Bits of count bytes as stored blocks written from bit offset `at` (0..7)
// in the current byte: per block 3 header bits, the pad to a byte, the two
// length fields.
uint64_t StoredBits(int32_t count, int32_t at) {
    uint64_t bits = 0;
    int32_t offset = at;
    int32_t left = count;
    do {
        const int32_t n = left < LEVEL_STORED_MAX ? left : LEVEL_STORED_MAX;
        const int32_t afterHeader = (offset + BLOCK_HEADER_BITS) & 7;
        bits += uint64_t(BLOCK_HEADER_BITS) + uint64_t((8 - afterHeader) & 7) + 32 + 8 * uint64_t(n);
        offset = 0;
        left -= n;
    } while (left > 0);
    return bits;
}

void FixedLengths(uint8_t* literalLengths, uint8_t* distanceLengths) {
    for (int32_t s = 0; s < LEVEL_LITERAL_SYMBOLS; s++) literalLengths[s] = uint8_t(LevelFixedLiteralLength(s));
    for (int32_t d = 0; d < LEVEL_DISTANCE_SYMBOLS; d++) distanceLengths[d] = LEVEL_FIXED_DISTANCE_LENGTH;
}

void SetCodes(ZipLevelState* z, const uint8_t* literalLengths, const uint8_t* distanceLengths) {
    std::memcpy(z->literalCode.length, literalLengths, LEVEL_LITERAL_SYMBOLS);
    std::memcpy(z->distanceCode.length, distanceLengths, LEVEL_DISTANCE_SYMBOLS);
    LevelCanonicalCodes(literalLengths, LEVEL_LITERAL_SYMBOLS, z->literalCode.code);
    LevelCanonicalCodes(distanceLengths, LEVEL_DISTANCE_SYMBOLS, z->distanceCode.code);
}

void WriteCodedBlock(ZipLevelState* z, const uint32_t* tokens, int32_t count) {
    z->path->writeTokens(z, tokens, count);
    LevelPutBits(z, z->literalCode.code[ZIP_END_OF_BLOCK], z->literalCode.length[ZIP_END_OF_BLOCK]);
}

// A block's own code: its lengths, header and size in bits with the block
// type bits and the end of block, from its counts (the end of block counted
// in).
struct DynamicCode {
    uint8_t literalLengths[LEVEL_LITERAL_SYMBOLS];
    uint8_t distanceLengths[LEVEL_DISTANCE_SYMBOLS];
    DynamicHeader header;
    uint64_t bits;
};

void BuildDynamicCode(const LevelHistogram& h, DynamicCode* code) {
    LevelCodeLengths(h.literal, 286, LITERAL_LIMIT, code->literalLengths);
    code->literalLengths[286] = code->literalLengths[287] = 0;
    LevelCodeLengths(h.distance, 30, LITERAL_LIMIT, code->distanceLengths);
    code->distanceLengths[30] = code->distanceLengths[31] = 0;
    BuildHeader(code->literalLengths, code->distanceLengths, &code->header);
    code->bits = BLOCK_HEADER_BITS + code->header.bits + LevelDataBits(h, code->literalLengths, code->distanceLengths) +
                 code->literalLengths[ZIP_END_OF_BLOCK];
}

// One block of tokens covering inputLength bytes at `input` (null: no longer
// in the window), with their counts, as the smallest of the kinds it can take.
void WriteBlock(ZipLevelState* z, const uint32_t* tokens, int32_t count, const uint8_t* input, int32_t inputLength,
                bool final, const LevelHistogram& counts) {
    LevelHistogram h = counts;
    h.literal[ZIP_END_OF_BLOCK] = 1;
    DynamicCode dynamic;
    BuildDynamicCode(h, &dynamic);
    const uint64_t dynamicBits = dynamic.bits;

    uint8_t fixedLiteral[LEVEL_LITERAL_SYMBOLS];
    uint8_t fixedDistance[LEVEL_DISTANCE_SYMBOLS];
    FixedLengths(fixedLiteral, fixedDistance);
    const uint64_t fixedBits =
        BLOCK_HEADER_BITS + LevelDataBits(h, fixedLiteral, fixedDistance) + fixedLiteral[ZIP_END_OF_BLOCK];
    const uint64_t storedBits = input ? StoredBits(inputLength, z->bitCount) : UINT64_MAX;

    const uint32_t finalBit = final ? 1 : 0;
    if (storedBits <= fixedBits && storedBits <= dynamicBits) {
        LevelWriteStored(z, input, inputLength, final);
    } else if (fixedBits <= dynamicBits) {
        LevelPutBits(z, finalBit | BLOCK_TYPE_FIXED << 1, BLOCK_HEADER_BITS);
        SetCodes(z, fixedLiteral, fixedDistance);
        WriteCodedBlock(z, tokens, count);
    } else {
        LevelPutBits(z, finalBit | BLOCK_TYPE_DYNAMIC << 1, BLOCK_HEADER_BITS);
        WriteHeader(z, dynamic.header);
        SetCodes(z, dynamic.literalLengths, dynamic.distanceLengths);
        WriteCodedBlock(z, tokens, count);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Counting and sizing
// ---------------------------------------------------------------------------

void LevelCountTokens(const uint32_t* tokens, int32_t count, LevelHistogram* h) {
    for (int32_t t = 0; t < count; t++) {
        const uint32_t token = tokens[t];
        if (!LevelIsCopy(token)) {
            h->literal[token]++;
            continue;
        }
        h->literal[LevelLengthSymbol(LevelCopyLength(token))]++;
        h->distance[ZipDistanceCodeOf(LevelCopyDistance(token))]++;
    }
}

uint64_t LevelDynamicBits(const uint32_t* tokens, int32_t count) {
    LevelHistogram h = {};
    LevelCountTokens(tokens, count, &h);
    h.literal[ZIP_END_OF_BLOCK] = 1;
    DynamicCode code;
    BuildDynamicCode(h, &code);
    return code.bits;
}

uint64_t LevelDataBits(const LevelHistogram& h, const uint8_t* literalLengths, const uint8_t* distanceLengths) {
    uint64_t bits = 0;
    for (int32_t s = 0; s < 256; s++) bits += uint64_t(h.literal[s]) * literalLengths[s];
    for (int32_t k = 0; k < ZIP_LENGTH_SYMBOLS; k++) {
        const int32_t s = int32_t(ZIP_FIRST_LENGTH_SYMBOL) + k;
        bits += uint64_t(h.literal[s]) * uint64_t(literalLengths[s] + ZIP_LENGTH_EXTRA[k]);
    }
    for (int32_t d = 0; d < ZIP_DISTANCE_CODES; d++)
        bits += uint64_t(h.distance[d]) * uint64_t(distanceLengths[d] + ZIP_DISTANCE_EXTRA[d]);
    return bits;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

void LevelPutBits(ZipLevelState* z, uint32_t value, int32_t bitCount) {
    ZipRegister bits = z->bitBuffer | ZipRegister(value) << z->bitCount;
    int32_t count = z->bitCount + bitCount;
    while (count >= 8) {
        z->pending[z->pendingEnd++] = uint8_t(bits);
        bits >>= 8;
        count -= 8;
    }
    z->bitBuffer = bits;
    z->bitCount = count;
}

void LevelWriteStored(ZipLevelState* z, const uint8_t* bytes, int32_t count, bool final) {
    int32_t left = count;
    do {
        const int32_t n = left < LEVEL_STORED_MAX ? left : LEVEL_STORED_MAX;
        left -= n;
        LevelPutBits(z, (final && left == 0 ? 1u : 0u) | BLOCK_TYPE_STORED << 1, BLOCK_HEADER_BITS);
        if (z->bitCount > 0) LevelPutBits(z, 0, 8 - z->bitCount);
        LevelPutBits(z, uint32_t(n), 16);
        LevelPutBits(z, uint32_t(n) ^ 0xFFFF, 16);
        std::memcpy(z->pending + z->pendingEnd, bytes, size_t(n));
        z->pendingEnd += n;
        bytes += n;
    } while (left > 0);
}

void LevelWriteEmptyFinal(ZipLevelState* z) {
    // Final, fixed code, and the fixed code's end of block: seven zero bits.
    LevelPutBits(z, 1u | BLOCK_TYPE_FIXED << 1, BLOCK_HEADER_BITS);
    LevelPutBits(z, 0, 7);
}

void LevelWriteTrailer(ZipLevelState* z) {
    if (z->bitCount > 0) LevelPutBits(z, 0, 8 - z->bitCount);
    for (int32_t shift = 24; shift >= 0; shift -= 8) LevelPutBits(z, (z->checksum >> shift) & 0xFF, 8);
}

void LevelWriteTokensPlain(ZipLevelState* z, const uint32_t* tokens, int32_t count) {
    const LevelCode& literal = z->literalCode;
    const LevelCode& distance = z->distanceCode;
    for (int32_t t = 0; t < count; t++) {
        const uint32_t token = tokens[t];
        if (!LevelIsCopy(token)) {
            LevelPutBits(z, literal.code[token], literal.length[token]);
            continue;
        }
        const int32_t length = LevelCopyLength(token);
        const int32_t slot = LEVEL_LENGTHS.slot[length];
        const int32_t symbol = int32_t(ZIP_FIRST_LENGTH_SYMBOL) + slot;
        LevelPutBits(z, literal.code[symbol], literal.length[symbol]);
        LevelPutBits(z, uint32_t(length - ZIP_LENGTH_BASE[slot]), ZIP_LENGTH_EXTRA[slot]);
        const int32_t d = LevelCopyDistance(token);
        const int32_t code = ZipDistanceCodeOf(d);
        LevelPutBits(z, distance.code[code], distance.length[code]);
        LevelPutBits(z, uint32_t(d - ZIP_DISTANCE_BASE[code]), ZIP_DISTANCE_EXTRA[code]);
    }
}

// Bits gather in a register-sized accumulator; a flush stores the whole
// register (unaligned, little-endian) and moves on by the whole bytes it
// held. The bytes stored beyond those are rewritten by the next flush, and
// the pending buffer's margin keeps every store inside it. With 64 bits a
// copy (at most 48 bits) goes in one flush, and literals are flushed once
// more than 32 bits are held; with 32 bits every field is flushed.
void LevelWriteTokensFast(ZipLevelState* z, const uint32_t* tokens, int32_t count) {
    constexpr bool WIDE = sizeof(ZipRegister) == 8;
    const LevelCode& literal = z->literalCode;
    const LevelCode& distance = z->distanceCode;
    // The length symbol's code and its extra bits, joined, per copy length.
    uint32_t lengthValue[ZIP_MAX_MATCH + 1];
    uint8_t lengthBits[ZIP_MAX_MATCH + 1];
    for (int32_t length = ZIP_MIN_MATCH; length <= ZIP_MAX_MATCH; length++) {
        const int32_t slot = LEVEL_LENGTHS.slot[length];
        const int32_t symbol = int32_t(ZIP_FIRST_LENGTH_SYMBOL) + slot;
        lengthValue[length] =
            literal.code[symbol] | uint32_t(length - ZIP_LENGTH_BASE[slot]) << literal.length[symbol];
        lengthBits[length] = uint8_t(literal.length[symbol] + ZIP_LENGTH_EXTRA[slot]);
    }
    ZipRegister bits = z->bitBuffer;
    int32_t n = z->bitCount;
    uint8_t* out = z->pending + z->pendingEnd;
    auto put = [&](uint32_t value, int32_t length) {
        bits |= ZipRegister(value) << n;
        n += length;
    };
    auto flush = [&] {
        std::memcpy(out, &bits, sizeof bits);
        out += n >> 3;
        bits = n >= int32_t(8 * sizeof bits) ? 0 : ZipRegister(bits >> (n & ~7));
        n &= 7;
    };
    for (int32_t t = 0; t < count; t++) {
        const uint32_t token = tokens[t];
        if (!LevelIsCopy(token)) {
            put(literal.code[token], literal.length[token]);
            if (!WIDE || n > 32) flush();
            continue;
        }
        // A copy needs room for 48 bits: at most 16 may be held before it.
        if (WIDE && n > 16) flush();
        const int32_t length = LevelCopyLength(token);
        put(lengthValue[length], lengthBits[length]);
        if (!WIDE) flush();
        const int32_t d = LevelCopyDistance(token);
        const int32_t code = ZipDistanceCodeOf(d);
        put(distance.code[code], distance.length[code]);
        if (!WIDE) flush();
        put(uint32_t(d - ZIP_DISTANCE_BASE[code]), ZIP_DISTANCE_EXTRA[code]);
        flush();
    }
    flush();
    z->bitBuffer = bits;
    z->bitCount = n;
    z->pendingEnd = int32_t(out - z->pending);
}

void LevelWriteTokens(ZipLevelState* z, const uint32_t* tokens, int32_t count, int32_t inputLength,
                      int32_t firstIndex, bool final) {
    LevelBlockPlan plan;
    LevelPlanBlocks(z, tokens, count, inputLength, &plan);
    LevelWritePlanned(z, tokens, plan, firstIndex, final);
}

void LevelWritePlanned(ZipLevelState* z, const uint32_t* tokens, const LevelBlockPlan& plan, int32_t firstIndex,
                       bool final) {
    int32_t index = firstIndex;
    LevelHistogram h;
    for (int32_t b = 0; b < plan.count; b++) {
        const LevelPlannedBlock& block = plan.blocks[b];
        // The counts the parse or the splitter kept, where they are the block's.
        if (block.chunkFrom >= 0) {
            LevelPlannedCounts(z, block, &h);
        } else if (plan.count == 1 && z->countsKept) {
            h = z->counts;
        } else {
            h = LevelHistogram{};
            LevelCountTokens(tokens + block.firstToken, block.tokenCount, &h);
        }
        WriteBlock(z, tokens + block.firstToken, block.tokenCount, index >= 0 ? z->window + index : nullptr,
                   block.inputLength, final && b == plan.count - 1, h);
        index += block.inputLength;
    }
    // The next tokens are weighed by what the last block's cost.
    LevelCostsFromCounts(h, &z->costs);
}

}  // namespace vek
