// Conversions between the driver's rows (PNG layout, tags in PageFormat) and
// PNM rasters: what `vekpng decode` and `vekpng encode` do to pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/page_session.h"
#include "common/pnm.h"

namespace vekhost {

// How a page becomes a PNM image.
struct PnmLayout {
    uint32_t channels = 1;  // 1: P5, 3: P6
    uint32_t maxval = 255;
};

// "" and the layout, or why the page cannot be shown as PNM.
std::string PnmLayoutFor(const PageFormat& format, PnmLayout& layout);

// One row: `row` holds RowBytes(format) bytes, `out` width * channels.
// Gray with photometric 0 is inverted into black-is-zero; palette indices are
// looked up in the ColorMap (high bytes), an index past it gives black.
void RowToPnm(const PageFormat& format, const PnmLayout& layout, const uint8_t* row, uint8_t* out);

struct EncodeOptions {
    uint32_t depth = 0;  // 0: implied by the input
    bool palette = false;
    uint32_t dpi = 0;    // 0: no resolution
};

// The page format and rows for `image`; "" or why it cannot be encoded.
std::string PnmToPage(const PnmImage& image, const EncodeOptions& options, PageFormat& format,
                      std::vector<uint8_t>& rows);

// v of range 0..from rescaled to 0..to, rounded to nearest.
uint32_t Rescale(uint32_t v, uint32_t from, uint32_t to);

// `values` (each below 2^bits) packed most significant bit first into `out`,
// which holds (values.size() * bits + 7) / 8 bytes; bits past the last
// sample are zero. bits is 1, 2, 4 or 8.
void PackRow(const std::vector<uint32_t>& values, uint32_t bits, uint8_t* out);

// Sample i of a row of `bits`-bit samples packed most significant bit first.
inline uint32_t PackedSample(const uint8_t* row, uint64_t i, uint32_t bits) {
    if (bits == 8) return row[i];
    uint64_t bit = i * bits;
    uint32_t shift = 8 - bits - uint32_t(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << bits) - 1);
}

}  // namespace vekhost
