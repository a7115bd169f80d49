// The block encoder: parse, codes, header counts, and the resumable writer.
//
// Each block is parsed greedily: at every position the longest earlier match
// of at least 3 bytes inside the block becomes a copy, anything else a
// literal. The insertion schedule is part of the stream's definition, with
// its two quirks kept on purpose: after a copy of length L at i the
// positions i-3 .. i+L-4 are inserted, so i-3 goes in a second time (when a
// literal came before) and i+L-3 is skipped (when a literal follows).
//
// Two paths produce the same bytes. The reference path reads like the
// algorithm: node-chunk chains, HuffMakeLengths with its lists, a lookup per
// written code, and one ZipPutBits per field. The fast path uses flat
// chains, counts into local arrays, takes codes from per-symbol arrays, and
// writes tokens through a 64-bit accumulator while the output area has room
// to spare, handing over to ZipPutBits near its end so that a full area is
// met at exactly the same bit.
// The walk (the match finder's, emitted in this file) and the parse loop
// run hot from the first bytes of their loops, so loops start on 32-byte
// lines, where the processor fetches them whole.
#if defined(__GNUC__) && !defined(__clang__)  // the fuzz build's compiler has no such pragma
#pragma GCC optimize("align-loops=32")
#endif
#include "zip/deflate_block.h"

#include <cstring>

#include "memory/blocks.h"
#include "platform/processor.h"
#include "zip/bit_writer.h"
#include "zip/deflate_format.h"
#include "zip/deflate_memory.h"
#include "zip/machine_word.h"
#include "zip/match_finder.h"
#include "zip/zip.h"

namespace vek {

namespace {

// ---------------------------------------------------------------------------
// Length and distance codes
// ---------------------------------------------------------------------------

constexpr int32_t DistanceExtraBits(int32_t code) { return ZIP_DISTANCE_EXTRA[code]; }

struct LengthTable {
    uint8_t symbolOffset[ZIP_MAX_MATCH - ZIP_MIN_MATCH + 1];  // by length - 3: symbol - 257
    constexpr LengthTable() : symbolOffset() {
        int32_t s = 0;
        for (int32_t length = ZIP_MIN_MATCH; length <= ZIP_MAX_MATCH; length++) {
            while (s < ZIP_LENGTH_SYMBOLS - 1 && length >= ZIP_LENGTH_BASE[s + 1]) s++;
            symbolOffset[length - ZIP_MIN_MATCH] = uint8_t(s);
        }
    }
};
constexpr LengthTable LENGTHS;


int32_t RepeatExtraBits(int32_t symbol) {
    return uint32_t(symbol) == CODE_LENGTH_REPEAT ? 2 : uint32_t(symbol) == CODE_LENGTH_ZEROS_SHORT ? 3 : 7;
}

int32_t BlockLength(const ZipDeflateState* s) {
    return s->buffered < ZIP_BLOCK_LENGTH ? s->buffered : ZIP_BLOCK_LENGTH;
}

// ---------------------------------------------------------------------------
// Parsing
// ---------------------------------------------------------------------------

// The two to four tokens of a copy; an extra-bits token only where the
// code has extra bits (the branches predict well).
inline int32_t StoreCopy(uint16_t* tokens, int32_t t, int32_t length, int32_t distance, int32_t* symbolOut,
                         int32_t* codeOut) {
    const int32_t offset = LENGTHS.symbolOffset[length - ZIP_MIN_MATCH];
    tokens[t++] = uint16_t(ZIP_FIRST_LENGTH_SYMBOL + uint32_t(offset));
    if (ZIP_LENGTH_EXTRA[offset]) tokens[t++] = uint16_t(TOKEN_LENGTH_EXTRA | (length - ZIP_LENGTH_BASE[offset]));
    const int32_t code = ZipDistanceCodeOf(distance);
    tokens[t++] = uint16_t(TOKEN_DISTANCE | code);
    if (ZIP_DISTANCE_EXTRA[code]) tokens[t++] = uint16_t(TOKEN_DISTANCE_EXTRA | (distance - ZIP_DISTANCE_BASE[code]));
    *symbolOut = int32_t(ZIP_FIRST_LENGTH_SYMBOL) + offset;
    *codeOut = code;
    return t;
}

ZipResult ParseReference(ZipDeflateState* s, int32_t n) {
    const uint8_t* block = s->blockBuffer;
    uint16_t* tokens = s->tokenBuffer;
    MatchHash* hash = s->matchHash;
    HuffTree* literals = s->literalTree;
    int32_t t = 0;
    const int32_t head = n < 3 ? n : 3;
    for (int32_t i = 0; i < head; i++) {
        tokens[t++] = block[i];
        HuffCount(literals, block[i]);
    }
    if (head == 3 && HashInsert(hash, block, 0) != 0) return ZIP_E_NO_MEMORY;
    HuffCount(literals, ZIP_END_OF_BLOCK);
    int32_t i = head;
    while (i < n - 2) {
        const HashNode* newest = HashNewest(hash, block + i);
        int32_t distance = 0;
        int32_t length = 0;
        if (newest) {
            int32_t maxLength = n - i < ZIP_MAX_MATCH ? n - i : ZIP_MAX_MATCH;
            length = HashFindMatch(block + i, newest, block, maxLength, &distance);
        }
        if (length < 3) {
            tokens[t++] = block[i];
            HuffCount(literals, block[i]);
            if (HashInsert(hash, block + i - 2, i - 2) != 0) return ZIP_E_NO_MEMORY;
            i++;
            continue;
        }
        int32_t symbol, code;
        t = StoreCopy(tokens, t, length, distance, &symbol, &code);
        HuffCount(literals, uint32_t(symbol));
        HuffCount(s->distanceTree, uint32_t(code));
        for (int32_t k = 0; k < length; k++, i++) {
            if (HashInsert(hash, block + i - 3, i - 3) != 0) return ZIP_E_NO_MEMORY;
        }
    }
    for (; i < n; i++) {
        tokens[t++] = block[i];
        HuffCount(literals, block[i]);
    }
    s->tokenCount = t;
    return ZIP_OK;
}

// The parse of the fast path, made for one set of the match finder's forms
// (match_finder.h), which insert into and walk the flat chains.
template <class HashForms>
ZipResult ParseFast(ZipDeflateState* s, int32_t n) {
    const uint8_t* block = s->blockBuffer;
    uint16_t* tokens = s->tokenBuffer;
    MatchHash* hash = s->matchHash;
    uint32_t literalCount[HUFF_LITERAL_SYMBOLS] = {};
    uint32_t distanceCount[HUFF_DISTANCE_SYMBOLS] = {};
    int32_t t = 0;
    const int32_t head = n < 3 ? n : 3;
    for (int32_t i = 0; i < head; i++) {
        tokens[t++] = block[i];
        literalCount[block[i]]++;
    }
    // Every position inserted or searched below is at most n - 3.
    if (n >= 3) HashForms::Prepare(hash, block, n - 2);
    if (head == 3) HashInsertPrepared(hash, 0);
    literalCount[ZIP_END_OF_BLOCK]++;
    int32_t i = head;
    // Whether the token before i is a literal (or i is the first search):
    // then i - 3 is the position inserted last, and a copy at i inserts it
    // again. After a copy, i - 3 was never inserted.
    bool literalBefore = true;
    while (i < n - 2) {
        const uint32_t newest = hash->flatHeads[HashOfPrepared(hash, i)];
        int32_t length = 0;
        int32_t distance = 0;
        if (newest != HASH_NONE) {
            const int32_t maxLength = n - i < ZIP_MAX_MATCH ? n - i : ZIP_MAX_MATCH;
            length = HashForms::Walk(hash, block, i, newest, maxLength, &distance);
        }
        if (length < 3) {
            tokens[t++] = block[i];
            literalCount[block[i]]++;
            HashInsertPrepared(hash, i - 2);  // never inserted before: i - 2 >= 1 follows a copy or a literal
            i++;
            literalBefore = true;
            continue;
        }
        int32_t symbol, code;
        t = StoreCopy(tokens, t, length, distance, &symbol, &code);
        literalCount[symbol]++;
        distanceCount[code]++;
        int32_t p = i - 3;
        if (literalBefore) HashInsertAgainPrepared(hash, p++);
        HashForms::InsertRun(hash, p, i + length - 3);
        i += length;
        literalBefore = false;
    }
    for (; i < n; i++) {
        tokens[t++] = block[i];
        literalCount[block[i]]++;
    }
    s->tokenCount = t;
    for (int32_t k = 0; k < HUFF_LITERAL_SYMBOLS; k++) {
        s->literalTree->symbols[k].frequency = uint16_t(literalCount[k]);
        s->literalTree->total += literalCount[k];
    }
    for (int32_t k = 0; k < HUFF_DISTANCE_SYMBOLS; k++) {
        s->distanceTree->symbols[k].frequency = uint16_t(distanceCount[k]);
        s->distanceTree->total += distanceCount[k];
    }
    return ZIP_OK;
}

// ---------------------------------------------------------------------------
// Preparation
// ---------------------------------------------------------------------------

int32_t LengthOf(const HuffTree* tree, int32_t symbol) { return tree->symbols[symbol].length; }

void ReleaseBlockTables(ZipDeflateState* s) {
    HuffTreeFree(&s->literalTree);
    HuffTreeFree(&s->distanceTree);
    HuffTreeFree(&s->codeLengthTree);
    HashFree(&s->matchHash);
}

// A tree for this block: the stream's own, cleared, or a new one.
ZipResult TakeTree(HuffTree** slot, int32_t symbolCount) {
    if (*slot) {
        HuffTreeClear(*slot);
        return ZIP_OK;
    }
    return HuffTreeCreate(symbolCount, slot);
}

// The hash and the three trees live as long as the stream: the first block
// allocates them, every later one empties them, and the last one releases
// them. One set of allocations per stream rather than per block keeps the
// system heap, which hands blocks of this size back to the system when they
// are freed, out of the work of every block. After a failed allocation
// whatever was had stays in the record, and a retry takes it as it is.
ZipResult TakeBlockTables(ZipDeflateState* s) {
    if (s->matchHash) {
        HashReset(s->matchHash);
    } else if (HashCreate(s->path->flatHash, &s->matchHash) != 0) {
        return ZIP_E_NO_MEMORY;
    }
    if (TakeTree(&s->literalTree, HUFF_LITERAL_SYMBOLS) != 0) return ZIP_E_NO_MEMORY;
    if (TakeTree(&s->distanceTree, HUFF_DISTANCE_SYMBOLS) != 0) return ZIP_E_NO_MEMORY;
    if (TakeTree(&s->codeLengthTree, HUFF_CODE_LENGTH_SYMBOLS) != 0) return ZIP_E_NO_MEMORY;
    return ZIP_OK;
}

// The code-length items of one alphabet's lengths, kept for the writer and
// counted for the code-length code.
void AddLengthRuns(ZipDeflateState* s, const HuffTree* tree, int32_t end) {
    int32_t symbol, extra;
    for (int32_t p = 0; ZipNextLengthRun(tree, &p, end, &symbol, &extra);) {
        if (s->lengthRunCount >= ZIP_MAX_LENGTH_RUNS) return;  // never: an item covers a length or more
        s->lengthRuns[s->lengthRunCount++] = uint16_t(symbol | extra << 8);
        HuffCount(s->codeLengthTree, uint32_t(symbol));
    }
}

ZipResult PrepareBlock(ZipDeflateState* s) {
    const int32_t n = BlockLength(s);
    s->searchEnd = n - 2;
    if (!s->tokenBufferBlock) {
        s->tokenBufferBlock =
            static_cast<uint16_t*>(ZipDeflateAllocMovable(size_t(ZIP_TOKEN_CAPACITY) * sizeof(uint16_t), 0));
        if (!s->tokenBufferBlock) return ZIP_E_NO_MEMORY;
        s->tokenBuffer = s->tokenBufferBlock;
        s->tokenCapacity = ZIP_TOKEN_CAPACITY;
    }
    const ZipDeflatePath* path = s->path;
    if (TakeBlockTables(s) != 0) return ZIP_E_NO_MEMORY;
    if (path->parse(s, n) != 0) return ZIP_E_NO_MEMORY;
    if (path->makeCodes(s->literalTree, 0) != 0) return ZIP_E_NO_MEMORY;
    if (path->makeCodes(s->distanceTree, 0) != 0) return ZIP_E_NO_MEMORY;

    int32_t k = 285;
    while (k > 256 && LengthOf(s->literalTree, k) == 0) k--;
    s->hlitCount = uint16_t(k + 1);
    k = 31;
    while (k > 0 && LengthOf(s->distanceTree, k) == 0) k--;
    s->hdistCount = uint16_t(k + 1);

    s->lengthRunCount = 0;
    AddLengthRuns(s, s->literalTree, s->hlitCount);
    s->literalRunCount = s->lengthRunCount;
    AddLengthRuns(s, s->distanceTree, s->hdistCount);
    if (path->makeCodes(s->codeLengthTree, 1) != 0) return ZIP_E_NO_MEMORY;

    k = CODE_LENGTH_CODES - 1;
    while (k > HCLEN_BASE - 1 && LengthOf(s->codeLengthTree, ZIP_CODE_LENGTH_ORDER[k]) == 0) k--;
    s->hclenCount = uint16_t(k + 1);
    s->blockStep = BlockStep::Header;
    return ZIP_OK;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

// A symbol without a code is written with length 0, which writes nothing.
void CodeFromList(const HuffTree* tree, uint32_t symbol, uint32_t* code, int32_t* length) {
    if (!tree->list || HuffLookup(tree->list, symbol, code, length) != 0) {
        *code = 0;
        *length = 0;
    }
}

void CodeFromArray(const HuffTree* tree, uint32_t symbol, uint32_t* code, int32_t* length) {
    *code = tree->codes[symbol] & 0xFFFF;
    *length = int32_t(tree->codes[symbol] >> 16);
}

ZipResult PutCode(ZipDeflateState* s, const HuffTree* tree, uint32_t symbol) {
    uint32_t code;
    int32_t length;
    s->path->codeOf(tree, symbol, &code, &length);
    return ZipPutBits(s, code, length);
}

// Extra bits of an extra-bits token, from the token before it.
int32_t ExtraBitsOf(uint16_t token, uint16_t previous) {
    if ((token & TOKEN_KIND) == TOKEN_LENGTH_EXTRA) return ZIP_LENGTH_EXTRA[previous - ZIP_FIRST_LENGTH_SYMBOL];
    return DistanceExtraBits(previous & ~TOKEN_KIND);
}

ZipResult PutToken(ZipDeflateState* s, int32_t index) {
    const uint16_t token = s->tokenBuffer[index];
    switch (token & TOKEN_KIND) {
        case TOKEN_SYMBOL:
            return PutCode(s, s->literalTree, token);
        case TOKEN_DISTANCE:
            return PutCode(s, s->distanceTree, token & ~TOKEN_KIND);
        default:
            return ZipPutBits(s, token & ~TOKEN_KIND, ExtraBitsOf(token, s->tokenBuffer[index - 1]));
    }
}

// Fast token writer: runs while the area keeps at least 16 bytes free, so no
// write in it can fill the area; leaves at most 7 bits in the bit buffer, as
// the per-field writer would at the same token. It takes a copy's tokens
// together, which knows each extra field's size from the symbol just read.
//
// Bits gather in a register-sized accumulator; a flush stores the whole
// register (unaligned, little-endian) and moves the output on by the whole
// bytes it held, without a branch. The bytes stored beyond those are
// rewritten by the next flush, and the 16 bytes of margin keep every store
// inside the area. With 64 bits a copy's fields (at most 48 bits) go in one
// flush; with 32 bits (the 32-bit build) each field is flushed on its own,
// at most 7 + 16 bits held. Each extra field is written behind a branch on
// its size, which predicts well, rather than masked to it, which would put
// the next token's read behind the size.
//
// Extra bits of each length symbol, by the symbol itself: a lookup instead
// of the remainder that bounds an index from 257 on. Literal slots hold 0.
struct LengthExtraBySymbol {
    static constexpr uint32_t SIZE = 512;
    uint8_t bits[SIZE];
    constexpr LengthExtraBySymbol() : bits() {
        for (int32_t k = 0; k < ZIP_LENGTH_SYMBOLS; k++) bits[ZIP_FIRST_LENGTH_SYMBOL + uint32_t(k)] = ZIP_LENGTH_EXTRA[k];
    }
};
constexpr LengthExtraBySymbol LENGTH_EXTRA_BY_SYMBOL;

using TokenBits = ZipRegister;
constexpr bool WIDE_TOKEN_BITS = sizeof(TokenBits) == 8;

void PutTokensFast(ZipDeflateState* s) {
    constexpr int32_t MARGIN = 16;
    if (s->outputFree < MARGIN) return;
    TokenBits bits = uint32_t(s->bitBuffer);
    int32_t count = s->bitCount;
    uint8_t* out = s->outputPos;
    int32_t free = s->outputFree;
    const uint16_t* tokens = s->tokenBuffer;
    const uint32_t* literalCodes = s->literalTree->codes;
    const uint32_t* distanceCodes = s->distanceTree->codes;
    int32_t c = s->cursor;
    const int32_t end = s->tokenCount;
    auto put = [&](uint32_t value, int32_t length) {
        bits |= TokenBits(value) << count;
        count += length;
    };
    auto flush = [&] {
        std::memcpy(out, &bits, sizeof bits);
        const int32_t whole = count >> 3;
        out += whole;
        free -= whole;
        bits = TokenBits(bits >> (whole * 8));
        count &= 7;
    };
    // Narrow accumulators flush between the fields of a copy too.
    auto flushNarrow = [&] {
        if (!WIDE_TOKEN_BITS) flush();
    };
    // A call that resumes inside a copy (the per-field writer stopped there)
    // first finishes that copy token by token.
    while (c < end && (tokens[c] & TOKEN_KIND) != TOKEN_SYMBOL) {
        const uint16_t token = tokens[c++];
        if ((token & TOKEN_KIND) == TOKEN_DISTANCE) {
            const uint32_t distanceCode = distanceCodes[token & ~TOKEN_KIND];
            put(distanceCode & 0xFFFF, int32_t(distanceCode >> 16));
        } else {
            put(token & ~TOKEN_KIND, ExtraBitsOf(token, tokens[c - 2]));
        }
        flush();
    }
    // Each item below is written whole, so the per-field writer takes over
    // at a literal or a length symbol.
    while (c < end && free >= MARGIN) {
        const uint32_t symbol = tokens[c++];
        const uint32_t code = literalCodes[symbol];
        put(code & 0xFFFF, int32_t(code >> 16));
        if (symbol < ZIP_FIRST_LENGTH_SYMBOL) {
            flush();
            continue;
        }
        // A copy: [length extra], distance code, [distance extra].
        const int32_t lengthExtra = LENGTH_EXTRA_BY_SYMBOL.bits[symbol & (LengthExtraBySymbol::SIZE - 1)];
        if (lengthExtra) put(tokens[c++] & ~TOKEN_KIND, lengthExtra);
        flushNarrow();
        const uint32_t distance = tokens[c++] & ~TOKEN_KIND;
        const uint32_t distanceCode = distanceCodes[distance];
        put(distanceCode & 0xFFFF, int32_t(distanceCode >> 16));
        flushNarrow();
        const int32_t distanceExtra = DistanceExtraBits(int32_t(distance));
        if (distanceExtra) put(tokens[c++] & ~TOKEN_KIND, distanceExtra);
        flush();
    }
    s->bitBuffer = int32_t(uint32_t(bits));
    s->bitCount = count;
    s->outputPos = out;
    s->outputFree = free;
    s->cursor = c;
}

// Writes no token: the reference path writes every field through ZipPutBits.
void PutTokensNone(ZipDeflateState*) {}

// The code-length items of one alphabet, kept items cursor..end-1: a run
// code and its extra bits are two writes, so a full area between them
// leaves the run in repeatStep.
ZipResult PutLengths(ZipDeflateState* s, int32_t end, BlockStep step, BlockStep repeatStep, BlockStep nextStep,
                   int32_t nextCursor) {
    while (s->cursor < end) {
        const int32_t item = s->lengthRuns[s->cursor++];
        const int32_t symbol = item & 0xFF;
        if (uint32_t(symbol) < CODE_LENGTH_REPEAT) {
            if (PutCode(s, s->codeLengthTree, uint32_t(symbol)) != 0) return ZIP_OUTPUT_FULL;
            continue;
        }
        s->pendingRepeat = item;
        s->blockStep = repeatStep;
        if (PutCode(s, s->codeLengthTree, uint32_t(symbol)) != 0) return ZIP_OUTPUT_FULL;
        s->blockStep = step;
        if (ZipPutBits(s, uint32_t(item >> 8), RepeatExtraBits(symbol)) != 0) return ZIP_OUTPUT_FULL;
    }
    s->cursor = nextCursor;
    s->blockStep = nextStep;
    return ZIP_OK;
}

ZipResult PutPendingRepeat(ZipDeflateState* s, BlockStep step) {
    s->blockStep = step;
    const int32_t symbol = s->pendingRepeat & 0xFF;
    return ZipPutBits(s, uint32_t(s->pendingRepeat >> 8), RepeatExtraBits(symbol));
}

ZipResult EndBlock(ZipDeflateState* s) {
    uint32_t code;
    int32_t length;
    s->path->codeOf(s->literalTree, ZIP_END_OF_BLOCK, &code, &length);
    ZipResult result = ZIP_OK;
    if (s->final) {
        ReleaseBlockTables(s);  // no block follows
        s->streamStep = StreamStep::Align;
    } else {
        const int32_t n = BlockLength(s);
        s->buffered -= n;
        s->fill = s->buffered;
        if (s->buffered > 0) {
            std::memmove(s->blockBuffer, s->blockBuffer + n, size_t(s->buffered));
            if (s->inputCount <= 0) result = ZIP_NEED_INPUT;
        }
        s->streamStep = StreamStep::Gather;
    }
    s->blockStep = BlockStep::Prepare;
    if (ZipPutBits(s, code, length) != 0) {
        // The next call resumes a block that already took all its input.
        if (!s->final) s->resumeAfterBlock = 1;
        return ZIP_OUTPUT_FULL;
    }
    return result;
}

// ---------------------------------------------------------------------------
// The paths, one per build and class of processor
// ---------------------------------------------------------------------------

// Every build: the reference, and the fast path of processors without SSE2.
constexpr ZipDeflatePath REFERENCE_PATH = {ZipAdler32Plain,  false,        ParseReference,
                                           HuffMakeLengths, CodeFromList, PutTokensNone};
constexpr ZipDeflatePath PLAIN_PATH = {ZipAdler32Eight, true,          ParseFast<HashPlainForms>,
                                       HuffMakeCodes,   CodeFromArray, PutTokensFast};
#if VEK_BUILD_X86
// Both x86 builds with SSE2, and with SSSE3 for the Adler-32; the forms that
// differ between x86-64 and i686 are the match finder's (HashSse2Forms).
constexpr ZipDeflatePath SSE2_PATH = {ZipAdler32Sse2, true,          ParseFast<HashSse2Forms>,
                                      HuffMakeCodes,  CodeFromArray, PutTokensFast};
constexpr ZipDeflatePath SSSE3_PATH = {ZipAdler32Ssse3, true,          ParseFast<HashSse2Forms>,
                                       HuffMakeCodes,   CodeFromArray, PutTokensFast};
#endif

}  // namespace

const ZipDeflatePath* ZipDeflatePathFor(bool reference) {
    if (reference) return &REFERENCE_PATH;
#if VEK_BUILD_X86
    if (PlatformHasSsse3()) return &SSSE3_PATH;
    if (PlatformHasSse2()) return &SSE2_PATH;
#endif
    return &PLAIN_PATH;
}

LengthOrDistanceCode ZipLengthCode(int32_t length) {
    const int32_t offset = LENGTHS.symbolOffset[length - ZIP_MIN_MATCH];
    const int32_t bits = ZIP_LENGTH_EXTRA[offset];
    return {int32_t(ZIP_FIRST_LENGTH_SYMBOL) + offset, bits > 0, length - ZIP_LENGTH_BASE[offset], bits};
}

LengthOrDistanceCode ZipDistanceCode(int32_t distance) {
    const int32_t code = ZipDistanceCodeOf(distance);
    const int32_t bits = DistanceExtraBits(code);
    return {code, bits > 0, distance - ZIP_DISTANCE_BASE[code], bits};
}

int32_t ZipLengthExtraBits(int32_t symbol) {
    const uint32_t s = uint32_t(symbol);
    return s >= ZIP_FIRST_LENGTH_SYMBOL && s <= ZIP_LAST_LENGTH_SYMBOL ? ZIP_LENGTH_EXTRA[s - ZIP_FIRST_LENGTH_SYMBOL] : 0;
}

int32_t ZipDistanceExtraBits(int32_t code) {
    return code >= 0 && code < ZIP_DISTANCE_CODES ? DistanceExtraBits(code) : 0;
}

bool ZipNextLengthRun(const HuffTree* tree, int32_t* position, int32_t end, int32_t* symbol, int32_t* extra) {
    const int32_t p = *position;
    if (p >= end) return false;
    const int32_t length = LengthOf(tree, p);
    *extra = 0;
    if (length == 0) {
        int32_t z = 0;
        while (z < 138 && p + z < end && LengthOf(tree, p + z) == 0) z++;
        if (z < 3) {
            *symbol = 0;
            *position = p + 1;
        } else {
            *symbol = z <= 10 ? 17 : 18;
            *extra = z <= 10 ? z - 3 : z - 11;
            *position = p + z;
        }
        return true;
    }
    if (p > 0 && length == LengthOf(tree, p - 1)) {
        int32_t r = 0;
        while (r < 6 && p + r < end && LengthOf(tree, p + r) == length) r++;
        if (r < 3) {
            *symbol = length;
            *position = p + 1;
        } else {
            *symbol = 16;
            *extra = r - 3;
            *position = p + r;
        }
        return true;
    }
    *symbol = length;
    *position = p + 1;
    return true;
}

ZipResult ZipDeflateBlock(ZipDeflateState* s) {
    for (;;) {
        switch (s->blockStep) {
            case BlockStep::Prepare:
                if (PrepareBlock(s) != 0) return ZIP_E_NO_MEMORY;
                break;
            case BlockStep::Header:
                s->blockStep = BlockStep::Hlit;
                if (ZipPutBits(s, uint32_t(s->final) | BLOCK_TYPE_DYNAMIC << 1, BLOCK_HEADER_BITS) != 0)
                    return ZIP_OUTPUT_FULL;
                break;
            case BlockStep::Hlit:
                s->blockStep = BlockStep::Hdist;
                if (ZipPutBits(s, uint32_t(s->hlitCount - HLIT_BASE), HLIT_BITS) != 0) return ZIP_OUTPUT_FULL;
                break;
            case BlockStep::Hdist:
                s->blockStep = BlockStep::Hclen;
                if (ZipPutBits(s, uint32_t(s->hdistCount - HDIST_BASE), HDIST_BITS) != 0) return ZIP_OUTPUT_FULL;
                break;
            case BlockStep::Hclen:
                s->blockStep = BlockStep::CodeLengthLengths;
                s->cursor = 0;
                if (ZipPutBits(s, uint32_t(s->hclenCount - HCLEN_BASE), HCLEN_BITS) != 0) return ZIP_OUTPUT_FULL;
                break;
            case BlockStep::CodeLengthLengths:
                while (s->cursor < s->hclenCount) {
                    const int32_t symbol = ZIP_CODE_LENGTH_ORDER[s->cursor++];
                    if (ZipPutBits(s, uint32_t(LengthOf(s->codeLengthTree, symbol)), CODE_LENGTH_LENGTH_BITS) != 0)
                        return ZIP_OUTPUT_FULL;
                }
                s->cursor = 0;
                s->blockStep = BlockStep::LiteralLengths;
                break;
            case BlockStep::LiteralLengths:
                if (PutLengths(s, s->literalRunCount, BlockStep::LiteralLengths, BlockStep::LiteralRepeatExtra,
                               BlockStep::DistanceLengths, s->literalRunCount) != 0)
                    return ZIP_OUTPUT_FULL;
                break;
            case BlockStep::DistanceLengths:
                if (PutLengths(s, s->lengthRunCount, BlockStep::DistanceLengths, BlockStep::DistanceRepeatExtra,
                               BlockStep::Tokens, 0) != 0)
                    return ZIP_OUTPUT_FULL;
                break;
            case BlockStep::LiteralRepeatExtra:
                if (PutPendingRepeat(s, BlockStep::LiteralLengths) != 0) return ZIP_OUTPUT_FULL;
                break;
            case BlockStep::DistanceRepeatExtra:
                if (PutPendingRepeat(s, BlockStep::DistanceLengths) != 0) return ZIP_OUTPUT_FULL;
                break;
            case BlockStep::Tokens:
                s->path->putTokens(s);
                while (s->cursor < s->tokenCount) {
                    const int32_t index = s->cursor++;
                    if (PutToken(s, index) != 0) return ZIP_OUTPUT_FULL;
                }
                return EndBlock(s);
            default:
                return ZIP_E_INVALID;  // a state this encoder never sets
        }
    }
}

}  // namespace vek
