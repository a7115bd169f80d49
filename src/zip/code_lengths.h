// Code lengths of one alphabet of one block, from the symbol counts.
//
// Lengths come from pairwise merging of the two lightest groups (Huffman's
// method) with fixed tie-breaks, so that the same counts always give the
// same stream: among the lightest candidates the last single symbol in
// symbol order is taken, otherwise the first merged group in record order.
// The literal/length and distance alphabets are built without a limit and
// fall back to a flat code of 8 and 9 bits (distances: 4 and 5 bits) when a length
// would exceed 15; the code-length alphabet is built under a depth rule that
// aims at 7 bits and falls back to a flat code of 4 or 5 bits when it fails.
// Both fallbacks are complete codes over the symbols a block header can send.
#pragma once

#include <cstdint>

#include "zip/huffman.h"

namespace vek {

constexpr int32_t HUFF_LITERAL_SYMBOLS = 287;
constexpr int32_t HUFF_DISTANCE_SYMBOLS = 33;
constexpr int32_t HUFF_CODE_LENGTH_SYMBOLS = 19;
constexpr int32_t HUFF_MAX_CODE_LENGTH = HUFF_MAX_LENGTH;
// Distance codes 30 and 31 never occur and a block header may announce at most 30.
constexpr int32_t HUFF_SENT_DISTANCE_CODES = 30;

struct HuffSymbol {
    uint16_t frequency;  // occurrences counted by the encoder
    uint32_t weight;     // the group's total while this record represents a group; 0 once merged away
    uint16_t group;      // group identifier; 0 for a symbol that does not occur
    uint16_t depth;      // height of the group's subtree, on the representing record
    uint8_t length;      // code length
};

struct HuffTree {
    HuffSymbol* symbols;
    uint16_t symbolCount;  // 287, 33 or 19
    uint32_t total;        // occurrences of all symbols
    HuffCodeList* list;    // built by HuffMakeLengths; null before and for a tree with total 0
    // Filled by HuffMakeCodes: per symbol, its reversed code in the low 16
    // bits and its length above them; 0 for a symbol without a code.
    uint32_t codes[HUFF_LITERAL_SYMBOLS];
};

// A zero-filled tree of that many symbols in the slot, or ZIP_E_NO_MEMORY
// with nothing held.
ZipResult HuffTreeCreate(int32_t symbolCount, HuffTree** slot);
// Releases the symbols, the list and the tree; clears the slot. Accepts an empty slot.
void HuffTreeFree(HuffTree** slot);
// Back to what HuffTreeCreate gave, for the next block: counts, lengths and
// codes zero, the list released; the symbols stay allocated.
void HuffTreeClear(HuffTree* tree);

inline void HuffCount(HuffTree* tree, uint32_t symbol) {
    tree->symbols[symbol].frequency++;
    tree->total++;
}

// Computes the lengths (limited: 1 for the code-length alphabet), then
// creates, fills and builds the tree's list. A null tree or one whose total
// is 0 stays unchanged. ZIP_OK, or ZIP_E_NO_MEMORY when memory runs out.
ZipResult HuffMakeLengths(HuffTree* tree, int32_t limited);

// The same lengths, then the canonical codes straight into codes[] without a
// list: the encoder's fast path, which never decodes with the list.
ZipResult HuffMakeCodes(HuffTree* tree, int32_t limited);

}  // namespace vek
