// Constants and small helpers of the deflate format (and its zlib framing)
// that the decoder and the encoder both need. One copy, so that the two
// directions cannot drift apart.
#pragma once

#include <cstdint>

namespace vek {

// zlib framing: method 8, 32 KB window, no dictionary, default level, with
// check bits that make the two bytes a multiple of 31 read big-endian.
constexpr uint32_t ZLIB_HEADER_CMF = 0x78;
constexpr uint32_t ZLIB_HEADER_FLG = 0x9C;
constexpr uint32_t ZLIB_HEADER_MODULUS = 31;
constexpr uint32_t ZLIB_METHOD_DEFLATE = 8;
constexpr uint32_t ZLIB_FLAG_DICTIONARY = 0x20;

// Block header: BFINAL in bit 0, BTYPE in bits 1..2.
constexpr uint32_t BLOCK_TYPE_STORED = 0;
constexpr uint32_t BLOCK_TYPE_FIXED = 1;
constexpr uint32_t BLOCK_TYPE_DYNAMIC = 2;
constexpr uint32_t BLOCK_TYPE_INVALID = 3;
constexpr int32_t BLOCK_HEADER_BITS = 3;

// Dynamic block header: HLIT, HDIST, HCLEN and their offsets.
constexpr int32_t HLIT_BITS = 5;
constexpr int32_t HDIST_BITS = 5;
constexpr int32_t HCLEN_BITS = 4;
constexpr int32_t HLIT_BASE = 257;
constexpr int32_t HDIST_BASE = 1;
constexpr int32_t HCLEN_BASE = 4;
constexpr int32_t CODE_LENGTH_LENGTH_BITS = 3;

// Code-length alphabet: 0..15 are lengths, then the three run codes.
constexpr uint32_t CODE_LENGTH_REPEAT = 16;      // previous length 3..6 times, 2 extra bits
constexpr uint32_t CODE_LENGTH_ZEROS_SHORT = 17;  // 3..10 zeros, 3 extra bits
constexpr uint32_t CODE_LENGTH_ZEROS_LONG = 18;   // 11..138 zeros, 7 extra bits
constexpr int32_t CODE_LENGTH_CODES = 19;
// Order in which the HCLEN code-length code lengths are sent.
constexpr uint8_t ZIP_CODE_LENGTH_ORDER[CODE_LENGTH_CODES] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                              11, 4,  12, 3, 13, 2, 14, 1, 15};

// Literal/length alphabet.
constexpr uint32_t ZIP_END_OF_BLOCK = 256;
constexpr uint32_t ZIP_FIRST_LENGTH_SYMBOL = 257;
constexpr uint32_t ZIP_LAST_LENGTH_SYMBOL = 285;
constexpr int32_t ZIP_LENGTH_SYMBOLS = 29;
constexpr uint16_t ZIP_LENGTH_BASE[ZIP_LENGTH_SYMBOLS] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t ZIP_LENGTH_EXTRA[ZIP_LENGTH_SYMBOLS] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Distance alphabet (codes 30 and 31 exist in the code but are invalid).
constexpr int32_t ZIP_DISTANCE_CODES = 30;
constexpr uint16_t ZIP_DISTANCE_BASE[ZIP_DISTANCE_CODES] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t ZIP_DISTANCE_EXTRA[ZIP_DISTANCE_CODES] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The most lengths a dynamic block header sends: one per literal/length
// symbol that can have a code (256 literals, the end of block, 29 length
// symbols), and as many distance lengths as HDIST can count.
constexpr int32_t ZIP_MAX_LITERAL_LENGTHS = int32_t(ZIP_FIRST_LENGTH_SYMBOL) + ZIP_LENGTH_SYMBOLS;
constexpr int32_t ZIP_MAX_DISTANCE_LENGTHS = HDIST_BASE + (1 << HDIST_BITS) - 1;

// Shortest and longest copy, and the largest distance the format encodes.
constexpr int32_t ZIP_MIN_MATCH = 3;
constexpr int32_t ZIP_MAX_MATCH = 258;
constexpr int32_t ZIP_MAX_DISTANCE = 32768;

// Fixed-code block: distance codes are 5 raw bits.
constexpr int32_t FIXED_DISTANCE_BITS = 5;

constexpr int32_t ZIP_MAX_CODE_BITS = 15;  // longest prefix code of any alphabet

constexpr uint32_t ZIP_BIT_MASKS[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                                        0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// The low bitCount (0..32) bits of value in reverse order: prefix codes are
// defined most significant bit first but sent least significant bit first.
// The whole word is reversed by swapping ever larger halves, the same few
// steps for any length (every code of every table goes through here), and
// the wanted bits then lie at its top.
constexpr uint32_t ZipReverseBits(uint32_t value, int32_t bitCount) {
    uint32_t v = value;
    v = (v >> 1 & 0x55555555u) | (v & 0x55555555u) << 1;
    v = (v >> 2 & 0x33333333u) | (v & 0x33333333u) << 2;
    v = (v >> 4 & 0x0F0F0F0Fu) | (v & 0x0F0F0F0Fu) << 4;
    v = (v >> 8 & 0x00FF00FFu) | (v & 0x00FF00FFu) << 8;
    v = v >> 16 | v << 16;
    return bitCount <= 0 ? 0 : v >> (32 - bitCount);
}

// A fixed block's distance code from its 5 bits as they arrive (the first
// bit read is the code's most significant).
constexpr uint32_t ZipFixedDistanceCode(uint32_t raw) { return ZipReverseBits(raw, FIXED_DISTANCE_BITS); }

// Canonical code assignment: from the number of codes of each length
// (lengthCount[0] ignored), the first code of each length 1..15. Codes of one
// length then follow in symbol order.
constexpr void ZipFirstCanonicalCodes(const int32_t lengthCount[ZIP_MAX_CODE_BITS + 1],
                                   uint32_t nextCode[ZIP_MAX_CODE_BITS + 1]) {
    uint32_t code = 0;
    nextCode[0] = 0;
    for (int32_t l = 1; l <= ZIP_MAX_CODE_BITS; l++) {
        code = (code + uint32_t(l == 1 ? 0 : lengthCount[l - 1])) << 1;
        nextCode[l] = code;
    }
}

// Distance codes of copies, by distance - 1 below 256, and by
// 256 + (distance - 1) / 128 from there on: codes of distances 257 and
// beyond change only at multiples of 128.
struct ZipDistanceCodeTable {
    uint8_t code[512];
    constexpr ZipDistanceCodeTable() : code() {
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
constexpr ZipDistanceCodeTable ZIP_DISTANCE_CODE_TABLE;

// The distance code of a distance of 1..32768.
inline int32_t ZipDistanceCodeOf(int32_t distance) {
    return distance <= 256 ? ZIP_DISTANCE_CODE_TABLE.code[distance - 1]
                           : ZIP_DISTANCE_CODE_TABLE.code[256 + ((distance - 1) >> 7)];
}

}  // namespace vek
