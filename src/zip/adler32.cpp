// Adler-32 (sums modulo 65521, starting at 1), byte by byte as the
// checksum reads, and for the fast paths 32 bytes a step with SSSE3,
// sixteen with SSE2, or eight, as far as the processor goes. Tests hold all
// four to the same values.
#include "zip/adler32.h"

#include <atomic>

#if VEK_BUILD_X86
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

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

uint32_t ZipAdler32Eight(uint32_t adler, const uint8_t* bytes, int32_t count) {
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

#if VEK_BUILD_X86

namespace {

// The sum of the four 32-bit lanes.
VEK_TARGET_SSE2 inline uint32_t LaneTotal(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return uint32_t(_mm_cvtsi128_si32(v));
}

// The end of a run of `blocks` vector steps of `step` bytes each, then
// `rest` bytes: b gains step blocks a, step times the byte sums before each
// step and the weighted bytes; a gains the byte sums; then the rest byte by
// byte and the modulo. Returns the position after the run.
VEK_TARGET_SSE2 inline const uint8_t* EndRun(uint32_t* a, uint32_t* b, uint32_t step, int32_t blocks, __m128i sums,
                                             __m128i sumsBefore, __m128i weighted, const uint8_t* bytes, int32_t rest) {
    const uint64_t bWide = uint64_t(*b) + step * uint64_t(blocks) * *a + step * uint64_t(LaneTotal(sumsBefore)) +
                           LaneTotal(weighted);
    uint32_t sumA = *a + LaneTotal(sums);
    uint32_t sumB = uint32_t(bWide % ADLER_MODULUS);
    for (; rest > 0; rest--) {
        sumA += *bytes++;
        sumB += sumA;
    }
    *a = sumA % ADLER_MODULUS;
    *b = sumB % ADLER_MODULUS;
    return bytes;
}

// Per run of at most ADLER_RUN bytes (a multiple of 16), k blocks of 16:
// b gains 16 k a, 16 times the byte sums before each block, and each
// block's bytes weighted 16 down to 1; a gains the byte sums. The lanes
// stay within 32 bits over a run; b is combined in 64 bits.
}  // namespace

VEK_TARGET_SSE2 uint32_t ZipAdler32Sse2(uint32_t adler, const uint8_t* bytes, int32_t count) {
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    const __m128i zero = _mm_setzero_si128();
    const __m128i weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    while (count > 0) {
        int32_t run = count < ADLER_RUN ? count : ADLER_RUN;
        count -= run;
        const int32_t blocks = run / 16;
        __m128i sums = zero, sumsBefore = zero, weighted = zero;
        for (int32_t k = 0; k < blocks; k++, bytes += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
            sumsBefore = _mm_add_epi32(sumsBefore, sums);
            sums = _mm_add_epi32(sums, _mm_sad_epu8(v, zero));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weightsLow));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weightsHigh));
        }
        bytes = EndRun(&a, &b, 16, blocks, sums, sumsBefore, weighted, bytes, run - blocks * 16);
    }
    return (b << 16) | a;
}

// 32 bytes a step: the byte products and their pairs' sums come from the
// multiply-add of unsigned bytes by signed weights (at most 255 * 32 + 255
// * 31, within 16 bits), then the pairs of those from the 16-bit one. Runs
// are a multiple of 32 bytes and at most ADLER_RUN.
VEK_TARGET_SSSE3 uint32_t ZipAdler32Ssse3(uint32_t adler, const uint8_t* bytes, int32_t count) {
    constexpr int32_t RUN = ADLER_RUN / 32 * 32;
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i weightsFirst = _mm_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17);
    const __m128i weightsSecond = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    while (count > 0) {
        int32_t run = count < RUN ? count : RUN;
        count -= run;
        const int32_t blocks = run / 32;
        __m128i sums = zero, sumsBefore = zero, weighted = zero;
        for (int32_t k = 0; k < blocks; k++, bytes += 32) {
            const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
            const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16));
            sumsBefore = _mm_add_epi32(sumsBefore, sums);
            sums = _mm_add_epi32(sums, _mm_add_epi32(_mm_sad_epu8(first, zero), _mm_sad_epu8(second, zero)));
            const __m128i pairs =
                _mm_add_epi32(_mm_madd_epi16(_mm_maddubs_epi16(first, weightsFirst), ones),
                              _mm_madd_epi16(_mm_maddubs_epi16(second, weightsSecond), ones));
            weighted = _mm_add_epi32(weighted, pairs);
        }
        bytes = EndRun(&a, &b, 32, blocks, sums, sumsBefore, weighted, bytes, run - blocks * 32);
    }
    return (b << 16) | a;
}

#endif

namespace {

ZipAdler32Fn ChooseAdler32() {
#if VEK_BUILD_X86
    if (PlatformHasSsse3()) return ZipAdler32Ssse3;
    if (PlatformHasSse2()) return ZipAdler32Sse2;
#endif
    return ZipAdler32Eight;
}

// Chosen at the first call; threads that race it store the same form.
std::atomic<ZipAdler32Fn> bestAdler32{nullptr};

}  // namespace

ZipAdler32Fn ZipAdler32Best() {
    ZipAdler32Fn best = bestAdler32.load(std::memory_order_relaxed);
    if (!best) {
        best = ChooseAdler32();
        bestAdler32.store(best, std::memory_order_relaxed);
    }
    return best;
}

}  // namespace vek
