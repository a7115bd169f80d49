// Reversing the five PNG row filters, in place or from the decoded bytes
// where they lie into the row.
//
// This is most of the decode time outside inflate, so each filter has its
// own loop, and the common byte distances (1 for gray and palette, 3 for
// RGB, 4 for RGB with alpha, 2 for gray with alpha; 6 and 8 for 16-bit RGB
// without and with alpha) get loops in which the distance is a constant.
// Sub, Average and Paeth depend on the byte `distance` back, which is only
// known after it has been unfiltered; the loops therefore walk one pixel at
// a time with the previous pixel held in registers, while the bytes inside
// one pixel are independent. All sums are modulo 256.
//
// Sub, Up, Average and Paeth of 3- and 4-byte pixels (Sub also of 1- and
// 2-byte ones, Paeth of 6- and 8-byte ones) have SSE2 forms. They load and store blocks of four pixels
// and keep the steps that depend on the previous pixel few: that chain, not
// the number of instructions, sets their speed. The x86-64 build always has
// SSE2; the 32-bit build compiles those forms for SSE2 alone (target
// attribute) and takes them only when the processor says it has SSE2, so
// the DLL still runs on one without. The plain forms stay beside them, and
// tests hold the two to the same bytes.
//
// The kernels sit in tables by distance and filter type (the end of this
// file), one family of plain forms and one of SSE2 forms, with the build's
// own choices in its section; a reader takes its table once, at page open.
#include "png/unfilter.h"

#include <cstring>
#include <type_traits>

#include "png/paeth.h"
#include "platform/processor.h"

#if VEK_BUILD_X86
#include <emmintrin.h>
#endif

namespace vek {

namespace {

// The first `distance` bytes have no Left and no UpLeft neighbour (0).
template <int D>
void UnfilterSub(uint8_t* row, const uint8_t* in, int32_t length) {
    const int32_t head = length < D ? length : D;
    for (int32_t i = 0; i < head; ++i) row[i] = in[i];
    for (int32_t i = D; i < length; ++i) row[i] = static_cast<uint8_t>(in[i] + row[i - D]);
}

void UnfilterUp(uint8_t* row, const uint8_t* in, const uint8_t* previous, int32_t length) {
    for (int32_t i = 0; i < length; ++i) row[i] = static_cast<uint8_t>(in[i] + previous[i]);
}

template <int D>
void UnfilterAverage(uint8_t* row, const uint8_t* in, const uint8_t* previous, int32_t length) {
    const int32_t head = length < D ? length : D;
    for (int32_t i = 0; i < head; ++i) row[i] = static_cast<uint8_t>(in[i] + (previous[i] >> 1));
    for (int32_t i = D; i < length; ++i)
        row[i] = static_cast<uint8_t>(in[i] + ((unsigned(row[i - D]) + previous[i]) >> 1));
}

template <int D>
void UnfilterPaeth(uint8_t* row, const uint8_t* in, const uint8_t* previous, int32_t length) {
    // With Left = UpLeft = 0, Paeth picks Up for the first pixel.
    const int32_t head = length < D ? length : D;
    for (int32_t i = 0; i < head; ++i) row[i] = static_cast<uint8_t>(in[i] + previous[i]);
    int32_t i = D;
    // Whole pixels, the previous pixel's bytes kept in registers.
    int a[D] = {}, c[D] = {};
    if (length >= D)
        for (int k = 0; k < D; ++k) {
            a[k] = row[k];
            c[k] = previous[k];
        }
    for (; i + D <= length; i += D) {
        for (int k = 0; k < D; ++k) {
            const int b = previous[i + k];
            const uint8_t value = static_cast<uint8_t>(in[i + k] + PngPaeth(a[k], b, c[k]));
            row[i + k] = value;
            a[k] = value;
            c[k] = b;
        }
    }
    for (; i < length; ++i)
        row[i] = static_cast<uint8_t>(in[i] + PngPaeth(row[i - D], previous[i], previous[i - D]));
}

// Any other distance: plain loops.
void UnfilterSubAny(uint8_t* row, const uint8_t* in, int32_t distance, int32_t length) {
    for (int32_t i = 0; i < length && i < distance; ++i) row[i] = in[i];
    for (int32_t i = distance; i < length; ++i) row[i] = static_cast<uint8_t>(in[i] + row[i - distance]);
}

void UnfilterAverageAny(uint8_t* row, const uint8_t* in, const uint8_t* previous, int32_t distance, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        const unsigned left = i >= distance ? row[i - distance] : 0u;
        row[i] = static_cast<uint8_t>(in[i] + ((left + previous[i]) >> 1));
    }
}

void UnfilterPaethAny(uint8_t* row, const uint8_t* in, const uint8_t* previous, int32_t distance, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        const int left = i >= distance ? row[i - distance] : 0;
        const int upLeft = i >= distance ? previous[i - distance] : 0;
        row[i] = static_cast<uint8_t>(in[i] + PngPaeth(left, previous[i], upLeft));
    }
}

#if VEK_BUILD_X86

VEK_TARGET_SSE2 void UnfilterUpSse2(uint8_t* row, const uint8_t* in, const uint8_t* previous, int32_t length) {
    int32_t i = 0;
    for (; i + 16 <= length; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(previous + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_add_epi8(x, b));
    }
    for (; i < length; ++i) row[i] = static_cast<uint8_t>(in[i] + previous[i]);
}

template <int K>
VEK_TARGET_SSE2 inline __m128i ShiftUp(__m128i x) {
    return _mm_slli_si128(x, K);
}

// The last pixel of a block (bytes W - D .. W - 1) in every pixel's place.
template <int D>
VEK_TARGET_SSE2 inline __m128i LastPixelEverywhere(__m128i s) {
    if (D == 4) return _mm_shuffle_epi32(s, 0xFF);
    if (D == 2) return _mm_shuffle_epi32(_mm_shufflehi_epi16(s, 0xFF), 0xFF);
    if (D == 1) return _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_unpackhi_epi8(s, s), 0xFF), 0xFF);
    // D == 3: bytes 9..11 to 0..2, then spread over the block's 12 bytes.
    __m128i t = _mm_and_si128(_mm_srli_si128(s, 9), _mm_cvtsi32_si128(0xFFFFFF));
    t = _mm_or_si128(t, _mm_slli_si128(t, 3));
    return _mm_or_si128(t, _mm_slli_si128(t, 6));
}

// Sub as a running sum over blocks of whole pixels (16 bytes, 12 for 3-byte
// pixels). Inside a block the sum takes log2 shifted adds; the sum carried
// from block to block is one add per block, since each block's own total is
// worked out beside it rather than after it.
template <int D>
VEK_TARGET_SSE2 void UnfilterSubSse2(uint8_t* row, const uint8_t* in, int32_t length) {
    constexpr int32_t W = D == 3 ? 12 : 16;
    __m128i carried = _mm_setzero_si128();
    int32_t i = 0;
    // Loads 16 bytes even for a 12-byte block: the load must stay in the row.
    for (; i + 16 <= length; i += W) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        s = _mm_add_epi8(s, ShiftUp<D>(s));
        if (2 * D < W) s = _mm_add_epi8(s, ShiftUp<(2 * D < W ? 2 * D : 0)>(s));
        if (4 * D < W) s = _mm_add_epi8(s, ShiftUp<(4 * D < W ? 4 * D : 0)>(s));
        if (8 * D < W) s = _mm_add_epi8(s, ShiftUp<(8 * D < W ? 8 * D : 0)>(s));
        const __m128i out = _mm_add_epi8(s, carried);
        carried = _mm_add_epi8(carried, LastPixelEverywhere<D>(s));
        if (W == 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), out);
        } else {
            // Exactly 12 bytes: the next block's first bytes are still filtered.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row + i), out);
            const uint32_t high = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(out, 8)));
            std::memcpy(row + i + 8, &high, 4);
        }
    }
    for (; i < length; ++i) row[i] = static_cast<uint8_t>(in[i] + (i >= D ? row[i - D] : 0));
}

// One pixel of D (3 or 4) bytes in and out of the low lanes of a register.
// A 3-byte pixel is assembled in a register, never through memory (a
// partial store then a wide load of the same place stalls), and never
// touches the byte after it, which is the next pixel's, still filtered.
template <int D>
VEK_TARGET_SSE2 inline __m128i LoadPixel(const uint8_t* p) {
    int32_t v;
    if (D == 4)
        std::memcpy(&v, p, 4);
    else
        v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
}

template <int D>
VEK_TARGET_SSE2 inline void StorePixel(uint8_t* p, __m128i lanes) {
    const uint32_t v = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(lanes, lanes)));
    if (D == 4) {
        std::memcpy(p, &v, 4);
    } else {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
    }
}

VEK_TARGET_SSE2 inline __m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

template <int K>
VEK_TARGET_SSE2 inline __m128i ShiftDown(__m128i x) {
    return _mm_srli_si128(x, K);
}

// The low D bytes of `pixel` moved to pixel K of a block, every other byte 0.
template <int D, int K>
VEK_TARGET_SSE2 inline __m128i PlaceInBlock(__m128i pixel) {
    const __m128i mask = _mm_cvtsi32_si128(D == 3 ? 0xFFFFFF : -1);
    return _mm_slli_si128(_mm_and_si128(pixel, mask), D * K);
}

// A block of whole pixels (16 bytes, 12 of 3-byte pixels) into the row. A
// 12-byte block is stored as exactly 12 bytes: the next block's first bytes
// are still to be loaded, filtered.
template <int D>
VEK_TARGET_SSE2 inline void StoreBlock(uint8_t* p, __m128i block) {
    if (D == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), block);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), block);
        const uint32_t high = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(block, 8)));
        std::memcpy(p + 8, &high, 4);
    }
}

// Average of one pixel in bytes: floor((a + b) / 2) is the rounded-up
// average less the bit that rounding added. a feeds the next pixel, so it
// goes through as few steps as it can.
VEK_TARGET_SSE2 inline __m128i AveragePixelBytes(__m128i a, __m128i b, __m128i x) {
    const __m128i roundedUp = _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1));
    return _mm_sub_epi8(_mm_add_epi8(x, _mm_avg_epu8(a, b)), roundedUp);
}

template <int D>
VEK_TARGET_SSE2 void UnfilterAverageSse2(uint8_t* row, const uint8_t* in, const uint8_t* previous, int32_t length) {
    const __m128i low = _mm_set1_epi16(0xFF);
    int32_t i = 0;
    // Blocks of four pixels: loaded and stored whole, the pixels taken from
    // and put into registers; the 16-byte loads must stay in the rows.
    constexpr int32_t W = 4 * D;
    __m128i left = _mm_setzero_si128();
    for (; i + 16 <= length; i += W) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(previous + i));
        left = AveragePixelBytes(left, b, x);
        __m128i block = PlaceInBlock<D, 0>(left);
        left = AveragePixelBytes(left, ShiftDown<D>(b), ShiftDown<D>(x));
        block = _mm_or_si128(block, PlaceInBlock<D, 1>(left));
        left = AveragePixelBytes(left, ShiftDown<2 * D>(b), ShiftDown<2 * D>(x));
        block = _mm_or_si128(block, PlaceInBlock<D, 2>(left));
        left = AveragePixelBytes(left, ShiftDown<3 * D>(b), ShiftDown<3 * D>(x));
        block = _mm_or_si128(block, PlaceInBlock<D, 3>(left));
        StoreBlock<D>(row + i, block);
    }
    __m128i a = _mm_unpacklo_epi8(left, _mm_setzero_si128());
    for (; i + D <= length; i += D) {
        const __m128i b = LoadPixel<D>(previous + i);
        const __m128i x = LoadPixel<D>(in + i);
        a = _mm_and_si128(_mm_add_epi16(x, _mm_srli_epi16(_mm_add_epi16(a, b), 1)), low);
        StorePixel<D>(row + i, a);
    }
    for (; i < length; ++i) {
        const unsigned leftByte = i >= D ? row[i - D] : 0u;
        row[i] = static_cast<uint8_t>(in[i] + ((leftByte + previous[i]) >> 1));
    }
}

// One pixel's Paeth in 16-bit lanes: the new Left from Left a, Up b, UpLeft c
// and the filtered bytes x. a is the previous pixel's result, so the choice
// is made by comparing a with bounds that follow from b and c alone, which
// are worked out before a is there. With p = a + b - c:
// - Left is kept unless Up or UpLeft is strictly nearer p. |p - a| = |b - c|
//   and |p - b| = |a - c|, |p - c| = |a - c + b - c|; both are at least
//   |b - c| exactly when a is outside the open interval between b and
//   3c - 2b.
// - Inside it, Up is kept unless UpLeft is strictly nearer: |a - c| against
//   |a - c + b - c|, which for b > c means 2a >= 3c - b and for b <= c
//   2a <= 3c - b, that is a >= ceil((3c - b) / 2) or a <= floor of it.
// The sums x + a, x + b, x + c are byte adds: each lane's low byte wraps
// modulo 256 and its high byte stays 0 + 0.
VEK_TARGET_SSE2 inline __m128i PaethPixel(__m128i a, __m128i b, __m128i c, __m128i x) {
    const __m128i far = _mm_sub_epi16(_mm_add_epi16(c, _mm_add_epi16(c, c)), _mm_add_epi16(b, b));  // 3c - 2b
    const __m128i low = _mm_min_epi16(b, far);
    const __m128i high = _mm_max_epi16(b, far);
    const __m128i middle = _mm_add_epi16(far, b);  // 3c - b
    const __m128i upAbove = _mm_cmpgt_epi16(b, c);
    // UpLeft where a < ceil(middle / 2) (b > c) or a > floor(middle / 2)
    // (b <= c); the bound of the other case is out of reach of a.
    const __m128i belowBound = Select(upAbove, _mm_srai_epi16(_mm_add_epi16(middle, _mm_set1_epi16(1)), 1),
                                      _mm_set1_epi16(-32768));
    const __m128i aboveBound = Select(upAbove, _mm_set1_epi16(32767), _mm_srai_epi16(middle, 1));
    const __m128i notLeft = _mm_and_si128(_mm_cmpgt_epi16(a, low), _mm_cmpgt_epi16(high, a));
    const __m128i upLeft = _mm_or_si128(_mm_cmpgt_epi16(belowBound, a), _mm_cmpgt_epi16(a, aboveBound));
    const __m128i withLeft = _mm_add_epi8(x, a);
    const __m128i withUp = _mm_add_epi8(x, b);
    const __m128i withUpLeft = _mm_add_epi8(x, c);
    return Select(notLeft, Select(upLeft, withUpLeft, withUp), withLeft);
}

template <int D>
VEK_TARGET_SSE2 void UnfilterPaethSse2(uint8_t* row, const uint8_t* in, const uint8_t* previous, int32_t length) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero;
    __m128i c = zero;
    int32_t i = 0;
    // Blocks of four pixels as in Average, each pixel widened to 16 bits.
    constexpr int32_t W = 4 * D;
    for (; i + 16 <= length; i += W) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(previous + i));
        const __m128i b0 = _mm_unpacklo_epi8(b, zero);
        a = PaethPixel(a, b0, c, _mm_unpacklo_epi8(x, zero));
        __m128i block = PlaceInBlock<D, 0>(_mm_packus_epi16(a, a));
        const __m128i b1 = _mm_unpacklo_epi8(ShiftDown<D>(b), zero);
        a = PaethPixel(a, b1, b0, _mm_unpacklo_epi8(ShiftDown<D>(x), zero));
        block = _mm_or_si128(block, PlaceInBlock<D, 1>(_mm_packus_epi16(a, a)));
        const __m128i b2 = _mm_unpacklo_epi8(ShiftDown<2 * D>(b), zero);
        a = PaethPixel(a, b2, b1, _mm_unpacklo_epi8(ShiftDown<2 * D>(x), zero));
        block = _mm_or_si128(block, PlaceInBlock<D, 2>(_mm_packus_epi16(a, a)));
        c = _mm_unpacklo_epi8(ShiftDown<3 * D>(b), zero);
        a = PaethPixel(a, c, b2, _mm_unpacklo_epi8(ShiftDown<3 * D>(x), zero));
        block = _mm_or_si128(block, PlaceInBlock<D, 3>(_mm_packus_epi16(a, a)));
        StoreBlock<D>(row + i, block);
    }
    for (; i + D <= length; i += D) {
        const __m128i b = LoadPixel<D>(previous + i);
        a = PaethPixel(a, b, c, LoadPixel<D>(in + i));
        StorePixel<D>(row + i, a);
        c = b;
    }
    for (; i < length; ++i) {
        const int leftByte = i >= D ? row[i - D] : 0;
        const int upLeft = i >= D ? previous[i - D] : 0;
        row[i] = static_cast<uint8_t>(in[i] + PngPaeth(leftByte, previous[i], upLeft));
    }
}

// Paeth of 6- and 8-byte pixels (16-bit RGB, RGB with alpha): a pixel is a
// register of 16-bit lanes, the chain from pixel to pixel as in the blocks
// above. Eight bytes are loaded where they lie in the rows (a 6-byte pixel
// takes the next one's first two along, unused), exactly D are stored, and
// the last pixel, whose 8 bytes may run past the rows, is gathered first.
template <int D>
VEK_TARGET_SSE2 inline __m128i LoadWidePixel(const uint8_t* p, int32_t at, int32_t length) {
    if (at + 8 <= length)
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + at)), _mm_setzero_si128());
    uint8_t gathered[8] = {};
    std::memcpy(gathered, p + at, D);
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(gathered)), _mm_setzero_si128());
}

template <int D>
VEK_TARGET_SSE2 void UnfilterPaethWideSse2(uint8_t* row, const uint8_t* in, const uint8_t* previous,
                                           int32_t length) {
    static_assert(D == 6 || D == 8, "a pixel of 6 or 8 bytes");
    __m128i a = _mm_setzero_si128();
    __m128i c = a;
    int32_t i = 0;
    for (; i + D <= length; i += D) {
        const __m128i b = LoadWidePixel<D>(previous, i, length);
        a = PaethPixel(a, b, c, LoadWidePixel<D>(in, i, length));
        const __m128i bytes = _mm_packus_epi16(a, a);
        if (D == 8) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row + i), bytes);
        } else {
            const uint32_t first = uint32_t(_mm_cvtsi128_si32(bytes));
            const uint16_t rest = uint16_t(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 4)));
            std::memcpy(row + i, &first, 4);
            std::memcpy(row + i + 4, &rest, 2);
        }
        c = b;
    }
    for (; i < length; ++i) {
        const int leftByte = i >= D ? row[i - D] : 0;
        const int upLeft = i >= D ? previous[i - D] : 0;
        row[i] = static_cast<uint8_t>(in[i] + PngPaeth(leftByte, previous[i], upLeft));
    }
}

#endif  // VEK_BUILD_X86

// ---------------------------------------------------------------------------
// The kernels and their tables
// ---------------------------------------------------------------------------

// Every form in the one signature of the tables: `in` unfiltered into `row`.
void NoneKernel(uint8_t* row, const uint8_t* in, const uint8_t*, int32_t, int32_t length) {
    if (row != in) std::memcpy(row, in, static_cast<size_t>(length));
}
template <int D>
void SubKernel(uint8_t* row, const uint8_t* in, const uint8_t*, int32_t, int32_t length) {
    UnfilterSub<D>(row, in, length);
}
void UpKernel(uint8_t* row, const uint8_t* in, const uint8_t* previous, int32_t, int32_t length) {
    UnfilterUp(row, in, previous, length);
}
template <int D>
void AverageKernel(uint8_t* row, const uint8_t* in, const uint8_t* previous, int32_t, int32_t length) {
    UnfilterAverage<D>(row, in, previous, length);
}
template <int D>
void PaethKernel(uint8_t* row, const uint8_t* in, const uint8_t* previous, int32_t, int32_t length) {
    UnfilterPaeth<D>(row, in, previous, length);
}
void SubAnyKernel(uint8_t* row, const uint8_t* in, const uint8_t*, int32_t distance, int32_t length) {
    UnfilterSubAny(row, in, distance, length);
}

// The plain forms, for every build and as the reference: loops in which a
// common distance is a constant, and one for any other.
template <int D>
constexpr PngUnfilterKernels PLAIN_KERNELS = {{NoneKernel, SubKernel<D>, UpKernel, AverageKernel<D>, PaethKernel<D>}};
constexpr PngUnfilterKernels PLAIN_ANY_KERNELS = {
    {NoneKernel, SubAnyKernel, UpKernel, UnfilterAverageAny, UnfilterPaethAny}};

#if VEK_BUILD_X86

template <int D>
VEK_TARGET_SSE2 void SubSse2Kernel(uint8_t* row, const uint8_t* in, const uint8_t*, int32_t, int32_t length) {
    UnfilterSubSse2<D>(row, in, length);
}
VEK_TARGET_SSE2 void UpSse2Kernel(uint8_t* row, const uint8_t* in, const uint8_t* previous, int32_t, int32_t length) {
    UnfilterUpSse2(row, in, previous, length);
}
template <int D>
VEK_TARGET_SSE2 void AverageSse2Kernel(uint8_t* row, const uint8_t* in, const uint8_t* previous, int32_t,
                                       int32_t length) {
    UnfilterAverageSse2<D>(row, in, previous, length);
}
template <int D>
VEK_TARGET_SSE2 void PaethSse2Kernel(uint8_t* row, const uint8_t* in, const uint8_t* previous, int32_t,
                                     int32_t length) {
    if constexpr (D == 6 || D == 8) UnfilterPaethWideSse2<D>(row, in, previous, length);
    else UnfilterPaethSse2<D>(row, in, previous, length);
}

// SSE2 forms exist for Sub of 1- to 4-byte pixels, Up of any, Average of
// 3- and 4-byte pixels and Paeth of 3-, 4-, 6- and 8-byte ones.
template <int D>
constexpr PngUnfilterKernel SubSse2OrPlain() {
    if constexpr (D <= 4) return SubSse2Kernel<D>;
    else return SubKernel<D>;
}
template <int D>
constexpr PngUnfilterKernel AverageSse2OrPlain() {
    if constexpr (D == 3 || D == 4) return AverageSse2Kernel<D>;
    else return AverageKernel<D>;
}

template <int D>
constexpr PngUnfilterKernel PaethSse2OrPlain() {
    if constexpr (D == 3 || D == 4 || D == 6 || D == 8) return PaethSse2Kernel<D>;
    else return PaethKernel<D>;
}

// The forms of processors with SSE2.
template <int D>
constexpr PngUnfilterKernels SSE2_KERNELS = {
    {NoneKernel, SubSse2OrPlain<D>(), UpSse2Kernel, AverageSse2OrPlain<D>(), PaethSse2OrPlain<D>()}};
constexpr PngUnfilterKernels SSE2_ANY_KERNELS = {
    {NoneKernel, SubAnyKernel, UpSse2Kernel, UnfilterAverageAny, UnfilterPaethAny}};

#endif  // VEK_BUILD_X86

// The tables by distance: those whose distance is a constant, else the one
// for any distance (16-bit RGB and RGB with alpha have 6 and 8).
constexpr int32_t MAX_FIXED_DISTANCE = 8;
constexpr const PngUnfilterKernels* PLAIN_BY_DISTANCE[MAX_FIXED_DISTANCE + 1] = {
    &PLAIN_ANY_KERNELS, &PLAIN_KERNELS<1>, &PLAIN_KERNELS<2>, &PLAIN_KERNELS<3>, &PLAIN_KERNELS<4>,
    &PLAIN_ANY_KERNELS, &PLAIN_KERNELS<6>, &PLAIN_ANY_KERNELS, &PLAIN_KERNELS<8>};
#if VEK_BUILD_X86
constexpr const PngUnfilterKernels* SSE2_BY_DISTANCE[MAX_FIXED_DISTANCE + 1] = {
    &SSE2_ANY_KERNELS, &SSE2_KERNELS<1>, &SSE2_KERNELS<2>, &SSE2_KERNELS<3>, &SSE2_KERNELS<4>,
    &SSE2_ANY_KERNELS, &SSE2_KERNELS<6>, &SSE2_ANY_KERNELS, &SSE2_KERNELS<8>};
#endif

// Unfilters through the table for the distance, after the guards the
// tables' callers keep themselves.
void UnfilterWith(const PngUnfilterKernels* kernels, uint8_t* row, const uint8_t* in, uint8_t filterType,
                  const uint8_t* previous, int32_t distance, int32_t length) {
    if (length <= 0 || filterType > 4) return;
    kernels->byType[filterType](row, in, previous, distance, length);
}

}  // namespace

const PngUnfilterKernels* PngUnfilterKernelsFor(int32_t distance, bool plain) {
    const size_t index = distance >= 1 && distance <= MAX_FIXED_DISTANCE ? size_t(distance) : 0;
#if VEK_BUILD_X86
    if (!plain && PlatformHasSse2()) return SSE2_BY_DISTANCE[index];
#endif
    (void)plain;
    return PLAIN_BY_DISTANCE[index];
}

void PngUnfilterRow(uint8_t* row, uint8_t filterType, const uint8_t* previous, int32_t distance, int32_t length) {
    UnfilterWith(PngUnfilterKernelsFor(distance, false), row, row, filterType, previous, distance < 1 ? 1 : distance,
                 length);
}

void PngUnfilterRowFrom(uint8_t* row, const uint8_t* filtered, uint8_t filterType, const uint8_t* previous,
                        int32_t distance, int32_t length) {
    UnfilterWith(PngUnfilterKernelsFor(distance, false), row, filtered, filterType, previous,
                 distance < 1 ? 1 : distance, length);
}

void PngUnfilterRowPlain(uint8_t* row, uint8_t filterType, const uint8_t* previous, int32_t distance,
                         int32_t length) {
    UnfilterWith(PngUnfilterKernelsFor(distance, true), row, row, filterType, previous, distance < 1 ? 1 : distance,
                 length);
}

}  // namespace vek
