// Conversion of 2-bit and 16-bit rows to the page forms the host knows.
#include "png/sample_convert.h"

#include <cstring>

namespace vek {

namespace {

// Colour samples kept per pixel and samples stored per pixel, by colour type.
int32_t KeptSamples(uint8_t colorType) { return colorType == 2 || colorType == 6 ? 3 : 1; }
int32_t StoredSamples(uint8_t colorType) {
    switch (colorType) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

// Four 2-bit samples of one byte as two bytes of 4-bit samples.
void ExpandTwoBit(const uint8_t* in, uint8_t* out, uint32_t width, bool gray) {
    const uint32_t outBytes = (width + 1) / 2;
    std::memset(out, 0, outBytes);
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t sample = (in[i >> 2] >> (6 - 2 * (i & 3))) & 3u;
        const uint32_t value = gray ? sample * 5u : sample;  // 0, 5, 10, 15 span 4 bits exactly
        out[i >> 1] = static_cast<uint8_t>(out[i >> 1] | (value << (4 - 4 * (i & 1))));
    }
}

// Nearest 8-bit value of a 16-bit sample, v * 255 / 65535 rounded.
inline uint8_t ScaleSixteen(const uint8_t* sample) {
    const uint32_t v = (uint32_t(sample[0]) << 8) | sample[1];
    return static_cast<uint8_t>((v * 255u + 32767u) / 65535u);
}

}  // namespace

uint32_t PngConvertedRowBytes(uint32_t width, uint8_t fileDepth, uint8_t colorType) {
    if (fileDepth == 2) return (width + 1) / 2;
    return width * uint32_t(KeptSamples(colorType));
}

void PngConvertRow(const uint8_t* in, uint8_t* out, uint32_t width, uint8_t fileDepth, uint8_t colorType) {
    if (fileDepth == 2) {
        ExpandTwoBit(in, out, width, colorType != 3);
        return;
    }
    const int32_t kept = KeptSamples(colorType);
    const int32_t stored = StoredSamples(colorType);
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* pixel = in + size_t(x) * size_t(stored) * 2;
        for (int32_t c = 0; c < kept; ++c) *out++ = ScaleSixteen(pixel + 2 * c);
    }
}

}  // namespace vek
