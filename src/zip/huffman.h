// Canonical prefix codes shared by both directions of the engine: a list of
// (symbol, length) pairs in canonical order (length, then symbol), the
// bit-reversed canonical codes, and a multi-level decoding table.
#pragma once

#include <cstdint>

namespace vek {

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
};

int32_t HuffListCreate(int32_t capacity, HuffCodeList** slot);
int32_t HuffListAdd(HuffCodeList* list, int32_t length, uint32_t symbol);
int32_t HuffListBuild(HuffCodeList* list);
// 0 with symbol and length; n > 0: n bits are needed; -1: no code.
int32_t HuffDecode(const HuffCodeList* list, uint32_t bitBuffer, int32_t availableBits, uint32_t* symbolOut,
                   int32_t* lengthOut);
// -1 with length 0 when the symbol has no code.
int32_t HuffLookup(const HuffCodeList* list, uint32_t symbol, uint32_t* codeOut, int32_t* lengthOut);
void HuffListFree(HuffCodeList** slot);

}  // namespace vek
