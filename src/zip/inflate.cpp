// ZipInflate: the resumable zlib decoder.
//
// The decoder is a state machine over ZipInflateState. Every step that needs
// bits asks NeedBits for them; when the input runs dry the step returns
// ZIP_NEED_INPUT without having changed anything, and the next call repeats
// it with new input. So compressed data may arrive in pieces of any size and
// a stop may fall on any bit.
//
// Decoded bytes go into the window, which is both the history that copies
// read from and a queue of bytes not yet delivered. The queue is handed to
// the caller in bulk when it reaches the caller's free room or 32768 bytes,
// and when a block ends: those are the only points where ZIP_OUTPUT_FULL can
// come back, and how much each area receives follows from them.
//
// The literal step has a fast loop (inflate_fast.cpp) that takes over while
// plenty of input is there; it stops exactly where this file's steps would
// move on to something else, so both give the same results at every point.
//
// A copy may reach back only over bytes the stream has produced: the window
// starts zero-filled, and a distance beyond the bytes output so far would
// otherwise "decode" those zeros. Until the write position has gone round
// the window once it equals the bytes produced, so the check is one compare
// against it, and none at all after the first window-full.
#include <cstring>

#include "memory/blocks.h"
#include "zip/adler32.h"
#include "zip/inflate_state.h"
#include "zip/zip.h"

namespace vek {

namespace {

// ---------------------------------------------------------------------------
// Bit input
// ---------------------------------------------------------------------------

// ZIP_OK when at least n (at most 25) bits are buffered afterwards,
// ZIP_NEED_INPUT when the input ran out first. Reads ahead to 25 bits or
// more once it reads at all.
ZipResult NeedBits(ZipInflateState* s, int32_t n) {
    if (s->bitCount >= n) return ZIP_OK;
    while (s->bitCount < 25) {
        if (s->inputCount <= 0) return s->bitCount < n ? ZIP_NEED_INPUT : ZIP_OK;
        s->bitBuffer |= uint32_t(*s->inputPos) << s->bitCount;
        s->bitCount = uint8_t(s->bitCount + 8);
        s->inputPos++;
        s->inputCount--;
    }
    return ZIP_OK;
}

uint32_t PeekBits(const ZipInflateState* s, int32_t n) { return s->bitBuffer & ZIP_BIT_MASKS[n]; }

void ConsumeBits(ZipInflateState* s, int32_t n) {
    s->bitBuffer = n >= 32 ? 0 : s->bitBuffer >> n;
    s->bitCount = uint8_t(s->bitCount - n);
}

// Finds the next symbol of `list` without consuming it: 0 with symbol and
// code length, ZIP_NEED_INPUT, or ZIP_E_DATA when the bits lead to no code.
ZipResult PeekSymbol(ZipInflateState* s, const HuffCodeList* list, uint32_t* symbol, int32_t* length) {
    for (;;) {
        const int32_t r = HuffDecode(list, s->bitBuffer, s->bitCount, symbol, length);
        if (r == 0) return ZIP_OK;
        if (r < 0) return ZIP_E_DATA;
        const ZipResult need = NeedBits(s, r);
        if (need != 0) return need;
    }
}

// The next symbol of a complete code as the fast tables give it, with the
// same results as PeekSymbol on its list: the code needs its code length in
// bits, and a list table would ask for no more than that before it decides.
// Where the tables cannot tell, the list's own table does.
ZipResult PeekTableSymbol(ZipInflateState* s, ZipTableSymbol (*at)(const ZipInflateState*), const HuffCodeList* list,
                          uint32_t* symbol, int32_t* length) {
    for (;;) {
        const ZipTableSymbol found = at(s);
        if (found.length == 0) return PeekSymbol(s, ZipInflateDecodable(s, list), symbol, length);
        if (found.length <= s->bitCount) {
            *symbol = found.symbol;
            *length = found.length;
            return ZIP_OK;
        }
        if (ZipResult r = NeedBits(s, found.length)) return r;
    }
}

// Whether the fast form decodes a code through the fast tables in the
// steps: a complete code, whose tables a dynamic block builds here when the
// loop has not yet run in it. A fixed block's list has its table (a
// constant), used until the loop has built the fast tables.
bool ThroughFastTables(ZipInflateState* s, bool fast, bool complete) {
    if (!fast || !complete) return false;
    if (!s->fastReady && s->blockType == BLOCK_TYPE_DYNAMIC) ZipBuildFastTables(s);
    return s->fastReady != 0;
}

ZipResult PeekLiteral(ZipInflateState* s, bool fast, uint32_t* symbol, int32_t* length) {
    if (ThroughFastTables(s, fast, s->literalComplete))
        return PeekTableSymbol(s, ZipFastLiteralAt, s->literalList, symbol, length);
    return PeekSymbol(s, ZipInflateDecodable(s, s->literalList), symbol, length);
}

ZipResult PeekDistance(ZipInflateState* s, bool fast, uint32_t* code, int32_t* length) {
    if (ThroughFastTables(s, fast, s->distanceComplete))
        return PeekTableSymbol(s, ZipFastDistanceAt, s->distanceList, code, length);
    return PeekSymbol(s, ZipInflateDecodable(s, s->distanceList), code, length);
}

// The next code-length symbol of a complete code-length code from its
// pattern table, as PeekTableSymbol does.
ZipResult PeekCodeLength(ZipInflateState* s, bool fast, uint32_t* symbol, int32_t* length) {
    if (!fast || !s->codeLengthComplete || !s->codeLengthPatternsReady)
        return PeekSymbol(s, ZipInflateDecodable(s, s->codeLengthList), symbol, length);
    for (;;) {
        const uint32_t entry = s->codeLengthPatterns[s->bitBuffer & ZIP_BIT_MASKS[7]];
        const int32_t needed = int32_t(entry >> 5);
        if (needed <= s->bitCount) {
            *symbol = entry & 31;
            *length = needed;
            return ZIP_OK;
        }
        if (ZipResult r = NeedBits(s, needed)) return r;
    }
}

// ---------------------------------------------------------------------------
// Window and delivery
// ---------------------------------------------------------------------------

void GoTo(ZipInflateState* s, InflateStep step) { s->step = step; }

// True when the queue has reached the caller's room or the flush threshold.
bool QueueFull(const ZipInflateState* s) {
    return s->pending >= s->outputFree || s->pending >= s->flushThreshold;
}

void DeliverRun(ZipInflateState* s, uint32_t k) {
    std::memcpy(s->outputPos, &s->window[s->windowRead], k);
    uint32_t read = s->windowRead + k;
    if (read == uint32_t(ZIP_WINDOW_SIZE)) read = 0;
    s->windowRead = uint16_t(read);
    s->pending = uint16_t(s->pending - k);
    s->outputPos += k;
    s->outputFree -= int32_t(k);
}

// Hands queued bytes to the output: 2 when the output area is full, else 0
// (the step that called it runs again). The queue runs from windowRead for
// `pending` bytes, in two pieces when it wraps past the window's end.
ZipResult Deliver(ZipInflateState* s) {
    uint32_t untilEnd = uint32_t(s->windowSize) - s->windowRead;
    uint32_t k = s->pending < untilEnd ? s->pending : untilEnd;
    if (k > uint32_t(s->outputFree)) k = uint32_t(s->outputFree);
    DeliverRun(s, k);
    if (s->outputFree == 0) return ZIP_OUTPUT_FULL;
    k = s->pending;
    if (k > uint32_t(s->outputFree)) k = uint32_t(s->outputFree);
    DeliverRun(s, k);
    if (s->outputFree == 0) return ZIP_OUTPUT_FULL;
    return ZIP_OK;
}

// Records bytes that went straight to the output (stored blocks) as history.
void RecordHistory(ZipInflateState* s, const uint8_t* bytes, uint32_t n) {
    uint32_t write = s->windowWrite;
    // Only the last window-full can ever be read back.
    if (n > uint32_t(ZIP_WINDOW_SIZE)) {
        const uint32_t skip = n - uint32_t(ZIP_WINDOW_SIZE);
        write = (write + skip) % uint32_t(ZIP_WINDOW_SIZE);
        bytes += skip;
        n -= skip;
        s->windowWrapped = 1;
    }
    while (n > 0) {
        uint32_t chunk = uint32_t(ZIP_WINDOW_SIZE) - write;
        if (chunk > n) chunk = n;
        std::memcpy(&s->window[write], bytes, chunk);
        write += chunk;
        if (write == uint32_t(ZIP_WINDOW_SIZE)) {
            write = 0;
            s->windowWrapped = 1;
        }
        bytes += chunk;
        n -= chunk;
    }
    s->windowWrite = uint16_t(write);
    s->windowRead = uint16_t(write);
}

void PutLiteral(ZipInflateState* s, uint8_t byte) {
    s->window[s->windowWrite] = byte;
    uint32_t write = s->windowWrite + 1u;
    if (write == uint32_t(ZIP_WINDOW_SIZE)) {
        write = 0;
        s->windowWrapped = 1;
    }
    s->windowWrite = uint16_t(write);
    s->pending++;
}

// The copy of matchLength bytes from matchDistance back, then the next step.
void CopyMatch(ZipInflateState* s) {
    ZipWindowCopy(s);
    s->pending = uint16_t(s->pending + s->matchLength);
    GoTo(s, QueueFull(s) ? InflateStep::Flush : InflateStep::Literal);
}

// ---------------------------------------------------------------------------
// Steps
// ---------------------------------------------------------------------------

ZipResult ZlibHeaderStep(ZipInflateState* s) {
    if (ZipResult r = NeedBits(s, 16)) return r;
    const uint32_t first = s->bitBuffer & 0xFF;
    const uint32_t second = (s->bitBuffer >> 8) & 0xFF;
    if ((first * 256 + second) % ZLIB_HEADER_MODULUS != 0) return ZIP_E_HEADER_CHECK;
    if ((first & 0x0F) != ZLIB_METHOD_DEFLATE) return ZIP_E_METHOD;
    s->windowCode = uint8_t(first >> 4);
    if (second & ZLIB_FLAG_DICTIONARY) return ZIP_E_DICTIONARY;
    ConsumeBits(s, 16);
    GoTo(s, InflateStep::BlockHeader);
    return ZIP_OK;
}

// The fixed literal/length code is a constant of the program, built by the
// compiler: a fixed block builds nothing.
void UseFixedCode(ZipInflateState* s) {
    ZipInflateReleaseCodes(s);
    s->literalList = HuffFixedLiteralList();
    s->literalComplete = 1;
}

ZipResult BlockHeaderStep(ZipInflateState* s) {
    if (ZipResult r = NeedBits(s, BLOCK_HEADER_BITS)) return r;
    const uint32_t header = PeekBits(s, BLOCK_HEADER_BITS);
    const uint32_t type = header >> 1;
    if (type == BLOCK_TYPE_INVALID) return ZIP_E_BLOCK_TYPE;
    if (header & 1) s->lastBlock = 1;
    s->blockType = uint8_t(type);
    ConsumeBits(s, BLOCK_HEADER_BITS);
    if (type == BLOCK_TYPE_STORED) {
        ConsumeBits(s, s->bitCount % 8);
        GoTo(s, InflateStep::StoredLength);
    } else if (type == BLOCK_TYPE_FIXED) {
        UseFixedCode(s);
        GoTo(s, InflateStep::Literal);
    } else {
        GoTo(s, InflateStep::DynamicCounts);
    }
    return ZIP_OK;
}

ZipResult DynamicCountsStep(ZipInflateState* s) {
    constexpr int32_t COUNT_BITS = HLIT_BITS + HDIST_BITS + HCLEN_BITS;
    if (ZipResult r = NeedBits(s, COUNT_BITS)) return r;
    const uint32_t bits = PeekBits(s, COUNT_BITS);
    const int32_t hlit = int32_t(bits & ZIP_BIT_MASKS[HLIT_BITS]) + HLIT_BASE;
    const int32_t hdist = int32_t((bits >> HLIT_BITS) & ZIP_BIT_MASKS[HDIST_BITS]) + HDIST_BASE;
    const int32_t hclen = int32_t((bits >> (HLIT_BITS + HDIST_BITS)) & ZIP_BIT_MASKS[HCLEN_BITS]) + HCLEN_BASE;
    ZipInflateReleaseCodes(s);
    s->hlit = hlit;
    s->hdist = hdist;
    s->hclen = hclen;
    ConsumeBits(s, COUNT_BITS);
    s->codeLengthPos = 0;
    s->lengthsRead = 0;
    std::memset(s->sequenceLengths, 0, sizeof s->sequenceLengths);
    std::memset(s->codeLengthLengths, 0, sizeof s->codeLengthLengths);
    GoTo(s, InflateStep::CodeLengthLengths);
    return ZIP_OK;
}

// A list's codes, and its table unless the fast form decodes it through
// other tables (a complete code); `complete` says which.
ZipResult PrepareCode(HuffCodeList* list, bool fast, uint8_t* complete) {
    if (ZipResult r = HuffListAssign(list)) return r;
    *complete = HuffListIsComplete(list) ? 1 : 0;
    if (fast && *complete) return ZIP_OK;
    return HuffListBuildTable(list);
}

// The code-length symbol of every 7-bit pattern: from the codes of a
// complete code, from its list's table otherwise.
void BuildCodeLengthPatterns(ZipInflateState* s) {
    constexpr uint32_t PATTERNS = sizeof s->codeLengthPatterns;
    uint8_t* const table = s->codeLengthPatterns;
    if (s->codeLengthComplete) {
        const HuffCodeList& list = s->codeLengthCode;
        for (int32_t i = 0; i < list.count; i++) {
            const HuffCode& code = list.entries[i];
            for (uint32_t v = code.code; v < PATTERNS; v += 1u << code.length)
                table[v] = uint8_t(code.symbol | uint32_t(code.length) << 5);
        }
    } else {
        for (uint32_t v = 0; v < PATTERNS; v++) {
            uint32_t symbol = 0;
            int32_t length = 0;
            const bool found = HuffDecode(s->codeLengthList, v, 7, &symbol, &length) == 0;
            table[v] = found && symbol <= CODE_LENGTH_ZEROS_LONG ? uint8_t(symbol | uint32_t(length) << 5) : 0;
        }
    }
    s->codeLengthPatternsReady = 1;
}

ZipResult CodeLengthLengthsStep(ZipInflateState* s, bool fast) {
    while (s->codeLengthPos < s->hclen) {
        if (ZipResult r = NeedBits(s, CODE_LENGTH_LENGTH_BITS)) return r;
        s->codeLengthLengths[ZIP_CODE_LENGTH_ORDER[s->codeLengthPos]] = uint8_t(PeekBits(s, CODE_LENGTH_LENGTH_BITS));
        s->codeLengthPos++;
        ConsumeBits(s, CODE_LENGTH_LENGTH_BITS);
    }
    if (ZipResult r = HuffListSetLengths(&s->codeLengthCode, s->codeLengthLengths, CODE_LENGTH_CODES)) return r;
    if (ZipResult r = PrepareCode(&s->codeLengthCode, fast, &s->codeLengthComplete)) return r;
    s->codeLengthList = &s->codeLengthCode;
    if (fast) BuildCodeLengthPatterns(s);
    GoTo(s, InflateStep::Lengths);
    return ZIP_OK;
}

// Stores one code length at sequence position p (past the end: nothing).
void StoreLength(ZipInflateState* s, int32_t p, int32_t length) {
    if (p < s->hlit + s->hdist) s->sequenceLengths[p] = uint8_t(length);
}

// Builds the block's two codes from the sequence, which holds the
// literal/length lengths first and the distance lengths after them.
ZipResult BuildSequenceCodes(ZipInflateState* s, bool fast) {
    if (ZipResult r = HuffListSetLengths(&s->literalCode, s->sequenceLengths, s->hlit)) return r;
    if (ZipResult r = HuffListSetLengths(&s->distanceCode, s->sequenceLengths + s->hlit, s->hdist)) return r;
    if (ZipResult r = PrepareCode(&s->literalCode, fast, &s->literalComplete)) return r;
    if (ZipResult r = PrepareCode(&s->distanceCode, fast, &s->distanceComplete)) return r;
    s->literalList = &s->literalCode;
    s->distanceList = &s->distanceCode;
    return ZIP_OK;
}

// The code-length sequence, whole items at a time: while the buffer holds
// the longest item (a 7-bit code and 7 extra bits), each symbol is looked up
// in the table of every 7-bit pattern (from the codes, or made by HuffDecode
// itself), and its run is done here rather than by a step of its own.
// Anything else (too few bits, no code, a repeat with nothing before it) is
// left where it is for the steps, which then decide exactly as they would
// have.
void LengthsFast(ZipInflateState* s, int32_t total) {
    constexpr int32_t PATTERN_BITS = 7;  // code-length codes are at most 7 bits
    constexpr int32_t ITEM_BITS = PATTERN_BITS + 7;
    if (s->inputCount < 16 || s->lengthsRead >= total || !s->codeLengthPatternsReady) return;
    const uint8_t* const table = s->codeLengthPatterns;  // symbol | length << 5; 0: no code
    while (s->lengthsRead < total && NeedBits(s, ITEM_BITS) == 0) {
        const uint32_t entry = table[s->bitBuffer & ZIP_BIT_MASKS[PATTERN_BITS]];
        const uint32_t symbol = entry & 31;
        if (entry == 0 || (symbol == CODE_LENGTH_REPEAT && s->lengthsRead == 0)) return;
        ConsumeBits(s, int32_t(entry >> 5));
        if (symbol < CODE_LENGTH_REPEAT) {
            StoreLength(s, s->lengthsRead, int32_t(symbol));
            s->previousLength = uint8_t(symbol);
            s->lengthsRead++;
        } else if (symbol == CODE_LENGTH_REPEAT) {
            const int32_t n = int32_t(PeekBits(s, 2)) + 3;
            ConsumeBits(s, 2);
            for (int32_t k = 0; k < n; k++) {
                StoreLength(s, s->lengthsRead, s->previousLength);
                s->lengthsRead++;
            }
        } else {
            const bool shortRun = symbol == CODE_LENGTH_ZEROS_SHORT;
            const int32_t bits = shortRun ? 3 : 7;
            s->lengthsRead += (shortRun ? 3 : 11) + int32_t(PeekBits(s, bits));
            s->previousLength = 0;
            ConsumeBits(s, bits);
        }
    }
}

ZipResult LengthsStep(ZipInflateState* s, bool fast) {
    const int32_t total = s->hlit + s->hdist;
    if (fast) LengthsFast(s, total);
    while (s->lengthsRead < total) {
        uint32_t symbol = 0;
        int32_t codeLength = 0;
        if (ZipResult r = PeekCodeLength(s, fast, &symbol, &codeLength)) return r;
        // A repeat needs a length earlier in this block's sequence.
        if (symbol == CODE_LENGTH_REPEAT && s->lengthsRead == 0) return ZIP_E_DATA;
        ConsumeBits(s, codeLength);
        if (symbol < CODE_LENGTH_REPEAT) {
            StoreLength(s, s->lengthsRead, int32_t(symbol));
            s->previousLength = uint8_t(symbol);
            s->lengthsRead++;
        } else if (symbol == CODE_LENGTH_REPEAT) {
            GoTo(s, InflateStep::Repeat);
            return ZIP_OK;
        } else {
            const bool shortRun = symbol == CODE_LENGTH_ZEROS_SHORT;
            s->zeroRunBits = shortRun ? 3 : 7;
            s->zeroRunBase = shortRun ? 3 : 11;
            GoTo(s, InflateStep::ZeroRun);
            return ZIP_OK;
        }
    }
    if (s->lengthsRead > total) return ZIP_E_DATA;
    if (ZipResult r = BuildSequenceCodes(s, fast)) return r;
    GoTo(s, InflateStep::Literal);
    return ZIP_OK;
}

ZipResult RepeatStep(ZipInflateState* s) {
    if (ZipResult r = NeedBits(s, 2)) return r;
    const int32_t n = int32_t(PeekBits(s, 2)) + 3;
    ConsumeBits(s, 2);
    for (int32_t k = 0; k < n; k++) {
        StoreLength(s, s->lengthsRead, s->previousLength);
        s->lengthsRead++;
    }
    GoTo(s, InflateStep::Lengths);
    return ZIP_OK;
}

ZipResult ZeroRunStep(ZipInflateState* s) {
    if (ZipResult r = NeedBits(s, s->zeroRunBits)) return r;
    s->lengthsRead += s->zeroRunBase + int32_t(PeekBits(s, s->zeroRunBits));
    s->previousLength = 0;
    ConsumeBits(s, s->zeroRunBits);
    GoTo(s, InflateStep::Lengths);
    return ZIP_OK;
}

ZipResult StoredLengthStep(ZipInflateState* s) {
    if (ZipResult r = NeedBits(s, 16)) return r;
    s->storedLeft = uint16_t(PeekBits(s, 16));
    ConsumeBits(s, 16);
    GoTo(s, InflateStep::StoredCheck);
    return ZIP_OK;
}

ZipResult StoredCheckStep(ZipInflateState* s) {
    if (ZipResult r = NeedBits(s, 16)) return r;
    if (uint16_t(~PeekBits(s, 16)) != s->storedLeft) return ZIP_E_STORED_LENGTH;
    ConsumeBits(s, 16);
    GoTo(s, InflateStep::StoredCopy);
    return ZIP_OK;
}

// Stored bytes go straight to the output and into the window as history.
// Whole bytes still in the bit buffer (read ahead, on a byte boundary here)
// are the first of them; they are taken from the buffer rather than by
// stepping the input back, which may hold a different piece by now.
ZipResult StoredCopyStep(ZipInflateState* s) {
    for (;;) {
        while (s->bitCount >= 8 && s->storedLeft > 0 && s->outputFree > 0) {
            const uint8_t byte = uint8_t(s->bitBuffer);
            ConsumeBits(s, 8);
            *s->outputPos++ = byte;
            s->outputFree--;
            s->storedLeft--;
            RecordHistory(s, &byte, 1);
        }
        uint32_t n = s->storedLeft;
        if (s->bitCount == 0) {
            if (n > uint32_t(s->inputCount)) n = uint32_t(s->inputCount);
        } else {
            n = 0;  // buffered bytes go first
        }
        if (n > uint32_t(s->outputFree)) n = uint32_t(s->outputFree);
        if (n > 0) {
            std::memcpy(s->outputPos, s->inputPos, n);
            RecordHistory(s, s->inputPos, n);
            s->inputPos += n;
            s->inputCount -= int32_t(n);
            s->outputPos += n;
            s->outputFree -= int32_t(n);
            s->storedLeft = uint16_t(s->storedLeft - n);
        }
        if (s->storedLeft == 0) {
            GoTo(s, InflateStep::BlockEnd);
            return ZIP_OK;
        }
        if (s->outputFree == 0) return ZIP_OUTPUT_FULL;
        if (s->inputCount == 0 && s->bitCount == 0) return ZIP_NEED_INPUT;
    }
}

// One literal/length symbol.
ZipResult LiteralStep(ZipInflateState* s, bool fast) {
    uint32_t symbol = 0;
    int32_t codeLength = 0;
    if (ZipResult r = PeekLiteral(s, fast, &symbol, &codeLength)) return r;
    if (symbol > ZIP_LAST_LENGTH_SYMBOL) return ZIP_E_DATA;  // 286, 287
    ConsumeBits(s, codeLength);
    if (symbol < ZIP_END_OF_BLOCK) {
        PutLiteral(s, uint8_t(symbol));
        if (QueueFull(s)) GoTo(s, InflateStep::Flush);
    } else if (symbol == ZIP_END_OF_BLOCK) {
        GoTo(s, InflateStep::EndOfBlock);
    } else {
        const uint32_t row = symbol - ZIP_FIRST_LENGTH_SYMBOL;
        if (ZIP_LENGTH_EXTRA[row] > 0) {
            s->savedSymbol = int32_t(symbol);
            GoTo(s, InflateStep::LengthExtra);
        } else {
            s->matchLength = ZIP_LENGTH_BASE[row];
            GoTo(s, InflateStep::Distance);
        }
    }
    return ZIP_OK;
}

ZipResult LengthExtraStep(ZipInflateState* s) {
    const uint32_t row = uint32_t(s->savedSymbol) - ZIP_FIRST_LENGTH_SYMBOL;
    const int32_t extra = ZIP_LENGTH_EXTRA[row];
    if (ZipResult r = NeedBits(s, extra)) return r;
    s->matchLength = uint16_t(ZIP_LENGTH_BASE[row] + PeekBits(s, extra));
    ConsumeBits(s, extra);
    GoTo(s, InflateStep::Distance);
    return ZIP_OK;
}

ZipResult DistanceStep(ZipInflateState* s, bool fast) {
    uint32_t code = 0;
    if (s->blockType == BLOCK_TYPE_DYNAMIC) {
        int32_t codeLength = 0;
        if (ZipResult r = PeekDistance(s, fast, &code, &codeLength)) return r;
        if (code >= uint32_t(ZIP_DISTANCE_CODES)) return ZIP_E_DATA;  // 30, 31
        ConsumeBits(s, codeLength);
    } else {
        if (ZipResult r = NeedBits(s, FIXED_DISTANCE_BITS)) return r;
        code = ZipFixedDistanceCode(PeekBits(s, FIXED_DISTANCE_BITS));
        if (code >= uint32_t(ZIP_DISTANCE_CODES)) return ZIP_E_DATA;
        ConsumeBits(s, FIXED_DISTANCE_BITS);
    }
    if (ZIP_DISTANCE_EXTRA[code] > 0) {
        s->savedSymbol = int32_t(code);
        GoTo(s, InflateStep::DistanceExtra);
    } else {
        if (ZipReachesBeforeStart(s, ZIP_DISTANCE_BASE[code])) return ZIP_E_DATA;
        s->matchDistance = ZIP_DISTANCE_BASE[code];
        GoTo(s, InflateStep::Copy);
    }
    return ZIP_OK;
}

ZipResult DistanceExtraStep(ZipInflateState* s) {
    const uint32_t code = uint32_t(s->savedSymbol);
    const int32_t extra = ZIP_DISTANCE_EXTRA[code];
    if (ZipResult r = NeedBits(s, extra)) return r;
    const uint32_t distance = ZIP_DISTANCE_BASE[code] + PeekBits(s, extra);
    if (ZipReachesBeforeStart(s, distance)) return ZIP_E_DATA;
    s->matchDistance = uint16_t(distance);
    ConsumeBits(s, extra);
    GoTo(s, InflateStep::Copy);
    return ZIP_OK;
}

// Folds the bytes delivered since the last count into the running Adler-32.
void CountDelivered(ZipInflateState* s) {
    if (!s->checkTrailer) return;
    if (s->adlerFrom && s->outputPos > s->adlerFrom)
        s->adler = s->adler32(s->adler, s->adlerFrom, int32_t(s->outputPos - s->adlerFrom));
    s->adlerFrom = s->outputPos;
}

// The 4-byte Adler-32, most significant byte first, from the next byte
// boundary after the last block.
ZipResult TrailerStep(ZipInflateState* s) {
    ConsumeBits(s, s->bitCount % 8);
    while (s->trailerBytes < 4) {
        if (ZipResult r = NeedBits(s, 8)) return r;
        s->trailer = s->trailer << 8 | PeekBits(s, 8);
        ConsumeBits(s, 8);
        s->trailerBytes++;
    }
    CountDelivered(s);
    if (s->trailer != s->adler) return ZIP_E_CHECKSUM;
    s->trailerChecked = 1;
    GoTo(s, InflateStep::BlockEnd);
    return ZIP_OK;
}

ZipResult RunSteps(ZipInflateState* s, bool fast) {
    for (;;) {
        ZipResult r = ZIP_OK;
        switch (s->step) {
            case InflateStep::Start:
                s->windowSize = uint16_t(ZIP_WINDOW_SIZE);
                s->flushThreshold = uint16_t(ZIP_FLUSH_THRESHOLD);
                GoTo(s, InflateStep::ZlibHeader);
                break;
            case InflateStep::ZlibHeader: r = ZlibHeaderStep(s); break;
            case InflateStep::BlockHeader: r = BlockHeaderStep(s); break;
            case InflateStep::DynamicCounts: r = DynamicCountsStep(s); break;
            case InflateStep::CodeLengthLengths: r = CodeLengthLengthsStep(s, fast); break;
            case InflateStep::Lengths: r = LengthsStep(s, fast); break;
            case InflateStep::Repeat: r = RepeatStep(s); break;
            case InflateStep::ZeroRun: r = ZeroRunStep(s); break;
            case InflateStep::StoredLength: r = StoredLengthStep(s); break;
            case InflateStep::StoredCheck: r = StoredCheckStep(s); break;
            case InflateStep::StoredCopy: r = StoredCopyStep(s); break;
            case InflateStep::Literal:
                if (fast) {
                    ZipInflateFast(s);
                    if (s->step != InflateStep::Literal) break;
                }
                r = LiteralStep(s, fast);
                break;
            case InflateStep::LengthExtra: r = LengthExtraStep(s); break;
            case InflateStep::Distance: r = DistanceStep(s, fast); break;
            case InflateStep::DistanceExtra: r = DistanceExtraStep(s); break;
            case InflateStep::Copy: CopyMatch(s); break;
            case InflateStep::Flush:
                if (!QueueFull(s)) {
                    GoTo(s, InflateStep::Literal);
                    break;
                }
                r = Deliver(s);
                break;
            case InflateStep::EndOfBlock:
                if (s->pending == 0) {
                    GoTo(s, InflateStep::BlockEnd);
                    break;
                }
                r = Deliver(s);
                break;
            case InflateStep::BlockEnd:
                ZipInflateReleaseCodes(s);
                if (!s->lastBlock) {
                    GoTo(s, InflateStep::BlockHeader);
                } else if (s->checkTrailer && !s->trailerChecked) {
                    GoTo(s, InflateStep::Trailer);
                } else {
                    return ZIP_STREAM_END;
                }
                break;
            case InflateStep::Trailer: r = TrailerStep(s); break;
            default:
                r = ZIP_E_DATA;  // a step value no step sets
                break;
        }
        if (r < 0) s->failure = r;
        if (r != 0) return r;
    }
}

ZipResult Run(ZipInflateState* s, bool fast) {
    if (!s) return ZIP_E_INVALID;
    if (s->failure != 0) return s->failure;
    if (s->inputCount < 0) s->inputCount = 0;
    if (s->outputFree < 0) s->outputFree = 0;
    s->adlerFrom = s->outputPos;
    const ZipResult result = RunSteps(s, fast);
    CountDelivered(s);
    return result;
}

}  // namespace

void ZipWindowCopy(ZipInflateState* s) {
    const uint32_t length = s->matchLength;
    const uint32_t distance = s->matchDistance;
    uint32_t write = s->windowWrite;
    if (write + length <= uint32_t(ZIP_WINDOW_SIZE) && distance <= write) {
        uint8_t* const to = &s->window[write];
        const uint8_t* const from = to - distance;
        // A copy longer than its distance repeats the bytes from there with
        // that period: after done = distance * (2^k - 1) bytes, the next
        // done + distance bytes are the ones from `from` on again, and that
        // piece and its source do not overlap.
        for (uint32_t done = 0; done < length;) {
            const uint32_t piece = done + distance < length - done ? done + distance : length - done;
            std::memcpy(to + done, from, piece);
            done += piece;
        }
        write += length;
        if (write == uint32_t(ZIP_WINDOW_SIZE)) {
            write = 0;
            s->windowWrapped = 1;
        }
    } else {
        // The source lies behind the write position, or past the circular
        // window's start near its end (the distance step has made sure that
        // those bytes were produced).
        uint32_t from = (write + uint32_t(ZIP_WINDOW_SIZE) - distance) % uint32_t(ZIP_WINDOW_SIZE);
        for (uint32_t k = 0; k < length; k++) {
            s->window[write] = s->window[from];
            if (++write == uint32_t(ZIP_WINDOW_SIZE)) {
                write = 0;
                s->windowWrapped = 1;
            }
            if (++from == uint32_t(ZIP_WINDOW_SIZE)) from = 0;
        }
    }
    s->windowWrite = uint16_t(write);
}

ZipResult ZipInflate(ZipInflateState* state) { return Run(state, true); }

ZipResult ZipInflateDrain(ZipInflateState* s) {
    if (!s) return ZIP_E_INVALID;
    if (s->outputFree < 0) s->outputFree = 0;
    s->adlerFrom = s->outputPos;
    if (s->pending > 0 && s->outputFree > 0) Deliver(s);
    CountDelivered(s);
    return s->pending > 0 ? ZIP_OUTPUT_FULL : ZIP_OK;
}

ZipResult ZipInflateStepwise(ZipInflateState* state) { return Run(state, false); }

}  // namespace vek
