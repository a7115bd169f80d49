// Canonical prefix codes shared by both directions of the engine: a list of
// (symbol, length) pairs in canonical order (length, then symbol), the
// bit-reversed canonical codes, and a multi-level decoding table.
//
// Decoding table layout: the first-level table starts at cell 0 and is
// indexed by as many bits as the shortest code has; every deeper table by as
// many bits as the shortest code of the group sharing its prefix. Tables
// follow one another in depth-first order, so a pointer's `base` is never 0.
// The root cell sits after all tables, at `rootIndex`.
#pragma once

#include <cstdint>

#include "zip/deflate_format.h"
#include "zip/result.h"

namespace vek {

constexpr int32_t HUFF_MAX_LENGTH = ZIP_MAX_CODE_BITS;  // longest code either direction uses
constexpr int32_t HUFF_MAX_CAPACITY = 65535;  // far above any alphabet of the engine

struct HuffCode {
    uint32_t symbol;
    uint32_t code;   // canonical code with its low `length` bits reversed: bit 0 is sent first
    uint8_t length;  // never 0 in a list
};

struct HuffCell {
    uint16_t base;    // 0 for a leaf; else the first cell of the sub-table
    int8_t bits;      // leaf: full code length; pointer: further index bits; -1: empty cell
    uint8_t swapped;  // used only while the table is built
    uint32_t symbol;
};

struct HuffCodeList {
    int32_t count;
    int32_t capacity;
    HuffCode* entries;
    HuffCell* cells;     // absent until built
    uint16_t rootIndex;  // number of cells in all tables; the root cell lies there
    // Built with the table when the symbols are small: entry index + 1 of each
    // symbol (0 = no code), so HuffLookup needs no search.
    uint16_t* symbolIndex;
    uint32_t symbolIndexSize;
    // A list in place (HuffListInPlace): its record, entries and a cell area
    // belong to its owner; the table is built in that area when it fits, and
    // in a block of its own otherwise.
    HuffCell* cellArea;
    uint32_t cellAreaSize;
};

// ZIP_OK, ZIP_E_INVALID (null slot, capacity outside 0..HUFF_MAX_CAPACITY),
// or ZIP_E_NO_MEMORY.
ZipResult HuffListCreate(int32_t capacity, HuffCodeList** slot);
// Length 0 stores nothing. ZIP_E_INVALID: null or full list, or a length
// above HUFF_MAX_LENGTH (or negative).
ZipResult HuffListAdd(HuffCodeList* list, int32_t length, uint32_t symbol);
// ZIP_OK; ZIP_E_NO_MEMORY; ZIP_E_DATA for a length set that cannot form a
// prefix code (over-subscribed) or whose table would not fit 16-bit cell
// indices; or ZIP_E_INVALID for a null list. A list whose build failed has
// no table and decodes nothing.
ZipResult HuffListBuild(HuffCodeList* list);
// The same without the symbol index, for lists that only decode (the index
// serves HuffLookup, which then searches): one allocation and one pass over
// the entries fewer per list and block.
ZipResult HuffListBuildForDecoding(HuffCodeList* list);
// HuffListBuildForDecoding in two halves: the codes (ZIP_E_DATA for an
// over-subscribed length set; no table yet), and later the table of the
// codes assigned (the other failures of the build).
ZipResult HuffListAssign(HuffCodeList* list);
ZipResult HuffListBuildTable(HuffCodeList* list);
// Whether the codes assigned are complete: every bit pattern starts exactly
// one of them. A complete code's table needs at most twice as many cells as
// it has codes.
bool HuffListIsComplete(const HuffCodeList* list);
// 0 with symbol and length; n > 0: n bits are needed; -1: no code.
int32_t HuffDecode(const HuffCodeList* list, uint32_t bitBuffer, int32_t availableBits, uint32_t* symbolOut,
                   int32_t* lengthOut);
// -1 with length 0 when the symbol has no code.
int32_t HuffLookup(const HuffCodeList* list, uint32_t symbol, uint32_t* codeOut, int32_t* lengthOut);
void HuffListFree(HuffCodeList** slot);

// ---- lists in place, for the decoder: no allocation while the table fits ----

// Makes `list` an empty list in place over `entries` (room for `capacity`
// codes) and a cell area of `cellAreaSize` cells, all owned by the caller.
void HuffListInPlace(HuffCodeList* list, HuffCode* entries, int32_t capacity, HuffCell* cellArea,
                     uint32_t cellAreaSize);
// Empties a list in place again (releasing a table that did not fit its
// area), keeping its storage.
void HuffListClear(HuffCodeList* list);
// Replaces the list's codes by a length set given by symbol: lengths[s] is
// the code length of symbol s (0: none), for s below `symbols`. Nothing is
// built yet. ZIP_E_INVALID for a length above HUFF_MAX_LENGTH or more codes
// than the list holds.
ZipResult HuffListSetLengths(HuffCodeList* list, const uint8_t* lengths, int32_t symbols);

// The fixed literal/length code of the format (lengths 8, 9, 7 and 8 for
// 0..143, 144..255, 256..279 and 280..287), built: a constant of the
// program, shared by every stream and never released.
const HuffCodeList* HuffFixedLiteralList();
constexpr int32_t HUFF_FIXED_LITERAL_SYMBOLS = 288;
constexpr uint8_t HuffFixedLiteralLength(uint32_t symbol) {
    return symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
}

// ---- the canonical order and codes, at run time and in constants ----

// Writes the codes of a length set given by symbol (as HuffListSetLengths
// takes it) in canonical order, shortest first and by symbol within a
// length, codes not yet assigned; returns how many there are.
constexpr int32_t HuffSortLengths(const uint8_t* lengths, int32_t symbols, HuffCode* entries) {
    // Counted in four histograms: one would wait on its own last count for
    // each of the many equal lengths in a row.
    int32_t counts[4][HUFF_MAX_LENGTH + 1] = {};
    int32_t s = 0;
    for (; s + 4 <= symbols; s += 4) {
        counts[0][lengths[s]]++;
        counts[1][lengths[s + 1]]++;
        counts[2][lengths[s + 2]]++;
        counts[3][lengths[s + 3]]++;
    }
    for (; s < symbols; s++) counts[0][lengths[s]]++;
    int32_t start[HUFF_MAX_LENGTH + 2] = {};
    for (int32_t l = 1; l <= HUFF_MAX_LENGTH; l++)
        start[l + 1] = counts[0][l] + counts[1][l] + counts[2][l] + counts[3][l];  // codes of length 0 are left out
    for (int32_t l = 2; l <= HUFF_MAX_LENGTH + 1; l++) start[l] += start[l - 1];
    for (s = 0; s < symbols; s++) {
        const int32_t l = lengths[s];
        if (l == 0) continue;
        HuffCode& e = entries[start[l]++];
        e.symbol = uint32_t(s);
        e.code = 0;
        e.length = uint8_t(l);
    }
    return start[HUFF_MAX_LENGTH];
}

// Assigns the canonical codes, bit-reversed, to sorted entries: false (and
// nothing assigned) when the lengths are over-subscribed, more codes than
// they allow.
constexpr bool HuffAssignCodes(HuffCode* entries, int32_t count) {
    int32_t lengthCount[HUFF_MAX_LENGTH + 1] = {};
    for (int32_t i = 0; i < count; i++) lengthCount[entries[i].length]++;
    // Kraft check: codes left at each length must never go negative.
    int64_t left = 1;
    for (int32_t l = 1; l <= HUFF_MAX_LENGTH; l++) {
        left = left * 2 - lengthCount[l];
        if (left < 0) return false;
    }
    uint32_t nextCode[HUFF_MAX_LENGTH + 1] = {};
    ZipFirstCanonicalCodes(lengthCount, nextCode);
    for (int32_t i = 0; i < count; i++) {
        HuffCode& e = entries[i];
        e.code = ZipReverseBits(nextCode[e.length]++, e.length);
    }
    return true;
}

}  // namespace vek
