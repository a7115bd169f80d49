// Adler-32 of the compressor's input (sums modulo 65521, starting at 1),
// byte by byte as the checksum reads, and eight bytes a step for the fast
// path. Tests hold the two to the same values.
#include "zip/deflate_state.h"

namespace vek {

namespace {

constexpr uint32_t ADLER_MODULUS = 65521;
constexpr int32_t ADLER_RUN = 5552;  // most bytes whose sums cannot overflow 32 bits before the modulo

}  // namespace

uint32_t ZipAdler32Plain(uint32_t adler, const uint8_t* bytes, int32_t count) {
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    for (int32_t i = 0; i < count; i++) {
        a = (a + bytes[i]) % ADLER_MODULUS;
        b = (b + a) % ADLER_MODULUS;
    }
    return (b << 16) | a;
}

uint32_t ZipAdler32Fast(uint32_t adler, const uint8_t* bytes, int32_t count) {
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    while (count > 0) {
        int32_t run = count < ADLER_RUN ? count : ADLER_RUN;
        count -= run;
        // Eight bytes at once: b gains 8 a plus the bytes weighted 8 down
        // to 1, the same sums as byte by byte without the chain from a to b.
        for (; run >= 8; run -= 8, bytes += 8) {
            const uint32_t sum = uint32_t(bytes[0]) + bytes[1] + bytes[2] + bytes[3] + bytes[4] + bytes[5] + bytes[6] +
                                 bytes[7];
            const uint32_t weighted = 8 * uint32_t(bytes[0]) + 7 * uint32_t(bytes[1]) + 6 * uint32_t(bytes[2]) +
                                      5 * uint32_t(bytes[3]) + 4 * uint32_t(bytes[4]) + 3 * uint32_t(bytes[5]) +
                                      2 * uint32_t(bytes[6]) + bytes[7];
            b += 8 * a + weighted;
            a += sum;
        }
        for (; run > 0; run--) {
            a += *bytes++;
            b += a;
        }
        a %= ADLER_MODULUS;
        b %= ADLER_MODULUS;
    }
    return (b << 16) | a;
}

}  // namespace vek
