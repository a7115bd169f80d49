// The writer's row filters and its row-by-row choice (see row_filter.h).
//
// Every filter predicts a byte from raw bytes only (Left, Up and UpLeft of
// the unfiltered rows), so the loops carry no dependency from byte to byte
// and take 16 bytes at a time where the processor has SSE2: one pass sums
// all five filters' magnitudes and writes the Paeth bytes, a second writes
// the chosen one where it is another. The first
// `distance` bytes of a row have no Left and no UpLeft neighbour (both are
// 0 there) and go through the plain forms, as do the last few bytes; the
// plain forms stay beside the SSE2 ones, and tests hold the two to the same
// bytes. All differences are modulo 256.
#include "png/row_filter.h"

#include <cstring>

#include "png/paeth.h"
#include "platform/processor.h"

#if VEK_BUILD_X86
#include <emmintrin.h>
#endif

namespace vek {

namespace {

// A filtered byte's magnitude read as a signed byte: 255 is -1, so a
// difference of -1 weighs as little as one of +1.
inline uint32_t Magnitude(uint8_t v) { return v < 128 ? v : 256u - v; }

// Byte i's prediction by `type`, with Left and UpLeft 0 before `distance`.
inline uint8_t Predict(int32_t type, const uint8_t* raw, const uint8_t* previous, int32_t distance, int32_t i) {
    const int a = i >= distance ? raw[i - distance] : 0;
    const int b = previous[i];
    const int c = i >= distance ? previous[i - distance] : 0;
    switch (type) {
        case PNG_FILTER_SUB: return static_cast<uint8_t>(a);
        case PNG_FILTER_UP: return static_cast<uint8_t>(b);
        case PNG_FILTER_AVERAGE: return static_cast<uint8_t>((a + b) >> 1);
        case PNG_FILTER_PAETH: return PngPaeth(a, b, c);
        default: return 0;
    }
}

// The plain forms, over bytes from..length - 1.
void ApplyPlain(int32_t type, const uint8_t* raw, const uint8_t* previous, int32_t distance, int32_t from,
                int32_t length, uint8_t* out) {
    for (int32_t i = from; i < length; ++i)
        out[i] = static_cast<uint8_t>(raw[i] - Predict(type, raw, previous, distance, i));
}

void SumsPlain(const uint8_t* raw, const uint8_t* previous, int32_t distance, int32_t from, int32_t length,
               uint64_t sums[5], uint8_t* paethOut) {
    for (int32_t i = from; i < length; ++i)
        for (int32_t type = PNG_FILTER_NONE; type <= PNG_FILTER_PAETH; ++type) {
            const uint8_t v = static_cast<uint8_t>(raw[i] - Predict(type, raw, previous, distance, i));
            sums[type] += Magnitude(v);
            if (type == PNG_FILTER_PAETH) paethOut[i] = v;
        }
}

#if VEK_BUILD_X86

// Magnitudes of 16 filtered bytes read as signed: min(v, -v) unsigned.
VEK_TARGET_SSE2 inline __m128i Magnitudes(__m128i v) { return _mm_min_epu8(v, _mm_sub_epi8(_mm_setzero_si128(), v)); }

// floor((a + b) / 2): the rounding-up average less the bit it rounded by.
VEK_TARGET_SSE2 inline __m128i FloorAverage(__m128i a, __m128i b) {
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// Unsigned byte compares, all ones where true.
VEK_TARGET_SSE2 inline __m128i AtMost(__m128i x, __m128i y) { return _mm_cmpeq_epi8(_mm_min_epu8(x, y), x); }
VEK_TARGET_SSE2 inline __m128i Distance(__m128i x, __m128i y) {
    return _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
}

// Paeth of 16 bytes, as PngPaeth() chooses, in bytes: pa = |b - c| and
// pb = |a - c| fit a byte; pc = |(a - c) + (b - c)| is |pa - pb| where the
// two differences have opposite signs, else pa + pb, which may pass 255.
// Saturated at 255 it still cannot be below min(pa, pb), the one thing it
// is compared against, so the choice is exact without widening to 16 bits.
VEK_TARGET_SSE2 inline __m128i PaethBytes(__m128i a, __m128i b, __m128i c) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i pa = Distance(b, c);
    const __m128i pb = Distance(a, c);
    // a >= c and b >= c; where a or b equals c, pb or pa is 0 and both forms agree.
    const __m128i sameSign =
        _mm_cmpeq_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(c, a), zero), _mm_cmpeq_epi8(_mm_subs_epu8(c, b), zero));
    const __m128i pc = _mm_or_si128(_mm_and_si128(sameSign, _mm_adds_epu8(pa, pb)),
                                    _mm_andnot_si128(sameSign, Distance(pa, pb)));
    const __m128i keepA = AtMost(pa, pb);  // b only where pb < pa
    const __m128i predictor = _mm_or_si128(_mm_and_si128(keepA, a), _mm_andnot_si128(keepA, b));
    const __m128i keepPredictor = AtMost(_mm_min_epu8(pa, pb), pc);  // c only where pc < min(pa, pb)
    return _mm_or_si128(_mm_and_si128(keepPredictor, predictor), _mm_andnot_si128(keepPredictor, c));
}

VEK_TARGET_SSE2 inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The 16 bytes from i filtered by `type` (i >= distance).
VEK_TARGET_SSE2 inline __m128i FilteredBlock(int32_t type, const uint8_t* raw, const uint8_t* previous,
                                             int32_t distance, int32_t i) {
    const __m128i x = Load(raw + i);
    switch (type) {
        case PNG_FILTER_SUB: return _mm_sub_epi8(x, Load(raw + i - distance));
        case PNG_FILTER_UP: return _mm_sub_epi8(x, Load(previous + i));
        case PNG_FILTER_AVERAGE: return _mm_sub_epi8(x, FloorAverage(Load(raw + i - distance), Load(previous + i)));
        case PNG_FILTER_PAETH:
            return _mm_sub_epi8(x, PaethBytes(Load(raw + i - distance), Load(previous + i), Load(previous + i - distance)));
        default: return x;
    }
}

// Blocks of 16 from `from` (>= distance) while they fit; where they stopped.
VEK_TARGET_SSE2 int32_t ApplySse2(int32_t type, const uint8_t* raw, const uint8_t* previous, int32_t distance,
                                  int32_t from, int32_t length, uint8_t* out) {
    int32_t i = from;
    for (; i + 16 <= length; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), FilteredBlock(type, raw, previous, distance, i));
    return i;
}

VEK_TARGET_SSE2 int32_t SumsSse2(const uint8_t* raw, const uint8_t* previous, int32_t distance, int32_t from,
                                 int32_t length, uint64_t sums[5], uint8_t* paethOut) {
    const __m128i zero = _mm_setzero_si128();
    // psadbw sums into two 64-bit lanes, which no row can overflow.
    __m128i none = zero, sub = zero, up = zero, average = zero, paeth = zero;
    int32_t i = from;
    for (; i + 16 <= length; i += 16) {
        const __m128i x = Load(raw + i);
        const __m128i a = Load(raw + i - distance);
        const __m128i b = Load(previous + i);
        const __m128i c = Load(previous + i - distance);
        none = _mm_add_epi64(none, _mm_sad_epu8(Magnitudes(x), zero));
        sub = _mm_add_epi64(sub, _mm_sad_epu8(Magnitudes(_mm_sub_epi8(x, a)), zero));
        up = _mm_add_epi64(up, _mm_sad_epu8(Magnitudes(_mm_sub_epi8(x, b)), zero));
        average = _mm_add_epi64(average, _mm_sad_epu8(Magnitudes(_mm_sub_epi8(x, FloorAverage(a, b))), zero));
        const __m128i p = _mm_sub_epi8(x, PaethBytes(a, b, c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(paethOut + i), p);
        paeth = _mm_add_epi64(paeth, _mm_sad_epu8(Magnitudes(p), zero));
    }
    const __m128i lanes[5] = {none, sub, up, average, paeth};
    for (int k = 0; k < 5; ++k) {
        uint64_t halves[2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), lanes[k]);
        sums[k] += halves[0] + halves[1];
    }
    return i;
}

#endif  // VEK_BUILD_X86

void ApplyFilter(const PngRowFilter* f, int32_t type, const uint8_t* raw, const uint8_t* previous, uint8_t* out) {
    const int32_t length = f->rowBytes;
    if (type == PNG_FILTER_NONE) {
        std::memcpy(out, raw, static_cast<size_t>(length));
        return;
    }
    const int32_t head = length < f->distance ? length : f->distance;
    ApplyPlain(type, raw, previous, f->distance, 0, head, out);
    int32_t done = head;
#if VEK_BUILD_X86
    if (f->sse2) done = ApplySse2(type, raw, previous, f->distance, head, length, out);
#endif
    ApplyPlain(type, raw, previous, f->distance, done, length, out);
}

// The five filters' sums; the Paeth bytes, the dearest to compute, are
// written to paethOut on the way, so that choosing Paeth costs no second pass.
void FilterSums(const PngRowFilter* f, const uint8_t* raw, const uint8_t* previous, uint64_t sums[5],
                uint8_t* paethOut) {
    for (int k = 0; k < 5; ++k) sums[k] = 0;
    const int32_t length = f->rowBytes;
    const int32_t head = length < f->distance ? length : f->distance;
    SumsPlain(raw, previous, f->distance, 0, head, sums, paethOut);
    int32_t done = head;
#if VEK_BUILD_X86
    if (f->sse2) done = SumsSse2(raw, previous, f->distance, head, length, sums, paethOut);
#endif
    SumsPlain(raw, previous, f->distance, done, length, sums, paethOut);
}

// Counts the row's distinct pixel values into the filter's table; false
// once the image has more than the limit (the count then stops for good).
bool FewColours(PngRowFilter* f, const uint8_t* raw) {
    if (f->manyColours) return false;
    const int32_t pixelBytes = f->distance;
    for (int32_t at = 0; at + pixelBytes <= f->rowBytes; at += pixelBytes) {
        uint64_t value = 0;
        for (int32_t k = 0; k < pixelBytes; ++k) value = value << 8 | raw[at + k];
        value |= uint64_t(1) << 63;
        uint32_t slot = static_cast<uint32_t>((value * 0x9E3779B97F4A7C15ull) >> 55) & (PNG_COLOUR_SLOTS - 1);
        while (f->colours[slot] != 0 && f->colours[slot] != value) slot = (slot + 1) & (PNG_COLOUR_SLOTS - 1);
        if (f->colours[slot] == value) continue;
        if (++f->colourCount > f->colourLimit) {
            f->manyColours = true;
            return false;
        }
        f->colours[slot] = value;
    }
    return true;
}

}  // namespace

void PngRowFilterInit(PngRowFilter* f, int32_t mode, int32_t channels, int32_t bitDepth, int32_t rowBytes,
                      bool plain) {
    *f = PngRowFilter();
    f->mode = mode >= PNG_FILTER_NONE && mode <= PNG_FILTER_ADAPTIVE ? mode : PNG_FILTER_NONE;
    const int32_t bits = bitDepth * channels;
    f->distance = bits >= 8 ? bits / 8 : 1;
    f->rowBytes = rowBytes;
    f->sse2 = !plain && PlatformHasSse2();
    // Whole pixels of at most 8 bytes can be counted; packed samples are
    // not (those images are the palette's and few-level gray's anyway).
    // Colour images of at most 256 colours would fit a palette; gray ones
    // of at most 16 levels are the dithered and posterised kind.
    if (f->mode == PNG_FILTER_ADAPTIVE && bitDepth >= 8 && f->distance <= 8)
        f->colourLimit = channels >= 3 ? 256 : 16;
}

void PngFilterRow(PngRowFilter* f, const uint8_t* raw, const uint8_t* previous, uint8_t* out) {
    int32_t type = f->mode;
    if (type == PNG_FILTER_ADAPTIVE) {
        if (f->colourLimit > 0 && FewColours(f, raw)) {
            type = PNG_FILTER_NONE;
        } else {
            uint64_t sums[5];
            FilterSums(f, raw, previous, sums, out + 1);
            // The smallest sum; on a tie the lower type, the cheaper one to undo.
            type = PNG_FILTER_NONE;
            for (int32_t k = PNG_FILTER_SUB; k <= PNG_FILTER_PAETH; ++k)
                if (sums[k] < sums[type]) type = k;
            if (type == PNG_FILTER_PAETH) {
                out[0] = static_cast<uint8_t>(type);  // its bytes are in place already
                return;
            }
        }
    }
    out[0] = static_cast<uint8_t>(type);
    ApplyFilter(f, type, raw, previous, out + 1);
}

}  // namespace vek
