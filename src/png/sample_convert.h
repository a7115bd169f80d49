// Rows of files whose bit depth has no page form (2 and 16 bits) are
// converted to one the host knows: 2-bit samples become 4-bit, 16-bit
// samples become 8-bit. The page tags describe the converted rows.
#pragma once

#include <cstdint>

namespace vek {

// Whether rows of a file of this depth are converted.
inline bool PngDepthNeedsConversion(uint8_t fileDepth) { return fileDepth == 2 || fileDepth == 16; }

// The depth the host receives for a file depth: 2 -> 4, 16 -> 8, others unchanged.
inline uint8_t PngDeliveredDepth(uint8_t fileDepth) {
    return fileDepth == 2 ? uint8_t(4) : fileDepth == 16 ? uint8_t(8) : fileDepth;
}

// Bytes of one converted row: 4 bits per pixel for 2-bit files, one byte per
// colour sample (alpha dropped) for 16-bit files. Only for converted depths.
uint32_t PngConvertedRowBytes(uint32_t width, uint8_t fileDepth, uint8_t colorType);

// Converts one unfiltered file row of `width` pixels into `out`, which holds
// PngConvertedRowBytes bytes. 2-bit gray samples are scaled exactly (0, 5,
// 10, 15), 2-bit palette indices kept; 16-bit samples are rounded to the
// nearest 8-bit value (v * 255 / 65535) and alpha samples dropped.
void PngConvertRow(const uint8_t* in, uint8_t* out, uint32_t width, uint8_t fileDepth, uint8_t colorType);

}  // namespace vek
