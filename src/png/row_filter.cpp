// The writer's row filters and its row-by-row choice (see row_filter.h).
//
// Every filter predicts a byte from raw bytes only (Left, Up and UpLeft of
// the unfiltered rows), so the loops carry no dependency from byte to byte.
// The first `distance` bytes of a row have no Left and no UpLeft neighbour:
// both are 0 there. All differences are modulo 256.
#include "png/row_filter.h"

#include <cstdlib>
#include <cstring>

namespace vek {

namespace {

inline uint8_t Paeth(int a, int b, int c) {
    // p = a + b - c; the distances |p - a|, |p - b|, |p - c| simplify to these.
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    // Left unless Up or UpLeft is strictly nearer, Up over UpLeft on a tie:
    // the reader's predictor, which the file must match exactly.
    int predictor = a;
    int nearest = pa;
    predictor = pb < nearest ? b : predictor;
    nearest = pb < nearest ? pb : nearest;
    return static_cast<uint8_t>(pc < nearest ? c : predictor);
}

// A filtered byte's magnitude read as a signed byte: 255 is -1, so a
// difference of -1 weighs as little as one of +1.
inline uint32_t Magnitude(uint8_t v) { return v < 128 ? v : 256u - v; }

void ApplyFilter(int32_t type, const uint8_t* raw, const uint8_t* previous, int32_t distance, int32_t length,
                 uint8_t* out) {
    const int32_t head = length < distance ? length : distance;
    switch (type) {
        case PNG_FILTER_SUB:
            for (int32_t i = 0; i < head; ++i) out[i] = raw[i];
            for (int32_t i = distance; i < length; ++i) out[i] = static_cast<uint8_t>(raw[i] - raw[i - distance]);
            break;
        case PNG_FILTER_UP:
            for (int32_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(raw[i] - previous[i]);
            break;
        case PNG_FILTER_AVERAGE:
            for (int32_t i = 0; i < head; ++i) out[i] = static_cast<uint8_t>(raw[i] - (previous[i] >> 1));
            for (int32_t i = distance; i < length; ++i)
                out[i] = static_cast<uint8_t>(raw[i] - ((unsigned(raw[i - distance]) + previous[i]) >> 1));
            break;
        case PNG_FILTER_PAETH:
            // With Left = UpLeft = 0 the predictor is Up.
            for (int32_t i = 0; i < head; ++i) out[i] = static_cast<uint8_t>(raw[i] - previous[i]);
            for (int32_t i = distance; i < length; ++i)
                out[i] = static_cast<uint8_t>(raw[i] - Paeth(raw[i - distance], previous[i], previous[i - distance]));
            break;
        default:
            std::memcpy(out, raw, static_cast<size_t>(length));
            break;
    }
}

// The sums of magnitudes of the five filters' bytes, by filter type, in one
// pass. Blocks of at most 2^23 bytes keep each block's sums within 32 bits
// (at most 128 a byte).
void FilterSums(const uint8_t* raw, const uint8_t* previous, int32_t distance, int32_t length, uint64_t sums[5]) {
    for (int k = 0; k < 5; ++k) sums[k] = 0;
    const int32_t head = length < distance ? length : distance;
    uint32_t none = 0, sub = 0, up = 0, average = 0, paeth = 0;
    for (int32_t i = 0; i < head; ++i) {
        none += Magnitude(raw[i]);
        sub += Magnitude(raw[i]);
        up += Magnitude(static_cast<uint8_t>(raw[i] - previous[i]));
        average += Magnitude(static_cast<uint8_t>(raw[i] - (previous[i] >> 1)));
        paeth += Magnitude(static_cast<uint8_t>(raw[i] - previous[i]));
    }
    constexpr int32_t BLOCK = 1 << 23;
    for (int32_t start = head; start < length;) {
        const int32_t end = length - start > BLOCK ? start + BLOCK : length;
        for (int32_t i = start; i < end; ++i) {
            const uint8_t x = raw[i];
            const uint8_t a = raw[i - distance];
            const uint8_t b = previous[i];
            const uint8_t c = previous[i - distance];
            none += Magnitude(x);
            sub += Magnitude(static_cast<uint8_t>(x - a));
            up += Magnitude(static_cast<uint8_t>(x - b));
            average += Magnitude(static_cast<uint8_t>(x - ((unsigned(a) + b) >> 1)));
            paeth += Magnitude(static_cast<uint8_t>(x - Paeth(a, b, c)));
        }
        sums[PNG_FILTER_NONE] += none;
        sums[PNG_FILTER_SUB] += sub;
        sums[PNG_FILTER_UP] += up;
        sums[PNG_FILTER_AVERAGE] += average;
        sums[PNG_FILTER_PAETH] += paeth;
        none = sub = up = average = paeth = 0;
        start = end;
    }
    sums[PNG_FILTER_NONE] += none;
    sums[PNG_FILTER_SUB] += sub;
    sums[PNG_FILTER_UP] += up;
    sums[PNG_FILTER_AVERAGE] += average;
    sums[PNG_FILTER_PAETH] += paeth;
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

void PngRowFilterInit(PngRowFilter* f, int32_t mode, int32_t channels, int32_t bitDepth, int32_t rowBytes) {
    *f = PngRowFilter();
    f->mode = mode >= PNG_FILTER_NONE && mode <= PNG_FILTER_ADAPTIVE ? mode : PNG_FILTER_NONE;
    const int32_t bits = bitDepth * channels;
    f->distance = bits >= 8 ? bits / 8 : 1;
    f->rowBytes = rowBytes;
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
            FilterSums(raw, previous, f->distance, f->rowBytes, sums);
            // The smallest sum; on a tie the lower type, the cheaper one to undo.
            type = PNG_FILTER_NONE;
            for (int32_t k = PNG_FILTER_SUB; k <= PNG_FILTER_PAETH; ++k)
                if (sums[k] < sums[type]) type = k;
        }
    }
    out[0] = static_cast<uint8_t>(type);
    ApplyFilter(type, raw, previous, f->distance, f->rowBytes, out + 1);
}

}  // namespace vek
