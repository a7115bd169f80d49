// Constant tables of the level compressor: the length symbol of every copy
// length, the distance code of every distance, and the fixed code's lengths.
#pragma once

#include <cstdint>

#include "zip/deflate_format.h"

namespace vek {

constexpr int32_t LEVEL_LITERAL_SYMBOLS = 288;  // 286 sent at most; 286 and 287 never occur
constexpr int32_t LEVEL_DISTANCE_SYMBOLS = 32;  // 30 sent at most

// By copy length 0..258 (3..258 used): the length symbol's offset from 257.
struct LevelLengthTable {
    uint8_t slot[ZIP_MAX_MATCH + 1];
    constexpr LevelLengthTable() : slot() {
        int32_t s = 0;
        for (int32_t length = ZIP_MIN_MATCH; length <= ZIP_MAX_MATCH; length++) {
            while (s < ZIP_LENGTH_SYMBOLS - 1 && length >= ZIP_LENGTH_BASE[s + 1]) s++;
            slot[length] = uint8_t(s);
        }
    }
};
constexpr LevelLengthTable LEVEL_LENGTHS;


inline int32_t LevelLengthSymbol(int32_t length) {
    return int32_t(ZIP_FIRST_LENGTH_SYMBOL) + LEVEL_LENGTHS.slot[length];
}

// Extra bits of a literal/length symbol (0 for literals and end of block).
inline int32_t LevelSymbolExtraBits(int32_t symbol) {
    return symbol > int32_t(ZIP_END_OF_BLOCK) && symbol <= int32_t(ZIP_LAST_LENGTH_SYMBOL)
               ? ZIP_LENGTH_EXTRA[symbol - int32_t(ZIP_FIRST_LENGTH_SYMBOL)]
               : 0;
}

// The fixed code's lengths.
inline int32_t LevelFixedLiteralLength(int32_t symbol) {
    return symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
}
constexpr int32_t LEVEL_FIXED_DISTANCE_LENGTH = 5;

}  // namespace vek
