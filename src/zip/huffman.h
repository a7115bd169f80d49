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
// 0 with symbol and length; n > 0: n bits are needed; -1: no code.
int32_t HuffDecode(const HuffCodeList* list, uint32_t bitBuffer, int32_t availableBits, uint32_t* symbolOut,
                   int32_t* lengthOut);
// -1 with length 0 when the symbol has no code.
int32_t HuffLookup(const HuffCodeList* list, uint32_t symbol, uint32_t* codeOut, int32_t* lengthOut);
void HuffListFree(HuffCodeList** slot);

}  // namespace vek
