// Constant tables of the deflate format used by the decoder.
#pragma once

#include <cstdint>

namespace vek {

// Order in which the HCLEN code-length code lengths arrive.
constexpr uint8_t ZIP_CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Length symbols 257..285.
constexpr int32_t ZIP_LENGTH_SYMBOLS = 29;
constexpr uint16_t ZIP_LENGTH_BASE[ZIP_LENGTH_SYMBOLS] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t ZIP_LENGTH_EXTRA[ZIP_LENGTH_SYMBOLS] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Distance codes 0..29.
constexpr int32_t ZIP_DISTANCE_CODES = 30;
constexpr uint16_t ZIP_DISTANCE_BASE[ZIP_DISTANCE_CODES] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t ZIP_DISTANCE_EXTRA[ZIP_DISTANCE_CODES] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr uint32_t ZIP_BIT_MASKS[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                                        0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

constexpr uint32_t ZIP_END_OF_BLOCK = 256;
constexpr uint32_t ZIP_LAST_LENGTH_SYMBOL = 285;
// Bytes written past a copy by the word-at-a-time moves of the fast loop.
constexpr int32_t ZIP_COPY_OVERRUN = 16;
// Longest copy, and the largest distance the format encodes.
constexpr int32_t ZIP_MAX_MATCH = 258;
constexpr int32_t ZIP_MAX_DISTANCE = 32768;

}  // namespace vek
