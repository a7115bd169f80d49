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

// Distance codes by distance - 1 below 256, and by 256 + (distance - 1) / 128
// from there on: codes of distances beyond 256 change only at multiples of 128.
struct LevelDistanceTable {
    uint8_t code[512];
    constexpr LevelDistanceTable() : code() {
        int32_t c = 0;
        for (int32_t d = 1; d <= 256; d++) {
            while (c < ZIP_DISTANCE_CODES - 1 && d >= ZIP_DISTANCE_BASE[c + 1]) c++;
            code[d - 1] = uint8_t(c);
        }
        for (int32_t i = 2; i < 256; i++) {
            const int32_t d = i * 128 + 1;
            int32_t k = 0;
            while (k < ZIP_DISTANCE_CODES - 1 && d >= ZIP_DISTANCE_BASE[k + 1]) k++;
            code[256 + i] = uint8_t(k);
        }
    }
};
constexpr LevelDistanceTable LEVEL_DISTANCES;

// distance 1..32768
inline int32_t LevelDistanceCode(int32_t distance) {
    return distance <= 256 ? LEVEL_DISTANCES.code[distance - 1] : LEVEL_DISTANCES.code[256 + ((distance - 1) >> 7)];
}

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
