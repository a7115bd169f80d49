// The PNG row filters of the writer: one filter type for every row, or a
// choice made row by row.
//
// The adaptive choice takes, per row, the filter whose bytes have the
// smallest sum of magnitudes read as signed bytes: rows of small
// differences compress best, and the sum costs one pass over the row. That
// measure misreads images of few distinct colours (palette-like or dithered
// ones): their rows repeat exact runs of pixels, which the compressor finds
// as copies only while the rows stay unfiltered, and the filtered bytes of
// such rows are noise however small they look. So the choice also counts
// the image's distinct pixel values as long as they stay few, and keeps
// those rows unfiltered until the count passes the limit; from then on the
// image is taken for a photograph or a rendering and every row gets the
// measure's choice.
//
// Everything is per row: the record holds no more than the count's table.
#pragma once

#include <cstdint>

namespace vek {

// Filter types as the format numbers them, and the row-by-row choice.
constexpr int32_t PNG_FILTER_NONE = 0;
constexpr int32_t PNG_FILTER_SUB = 1;
constexpr int32_t PNG_FILTER_UP = 2;
constexpr int32_t PNG_FILTER_AVERAGE = 3;
constexpr int32_t PNG_FILTER_PAETH = 4;
constexpr int32_t PNG_FILTER_ADAPTIVE = 5;

// Slots of the distinct-colour count: twice the largest limit, so that the
// open addressing never runs long.
constexpr int32_t PNG_COLOUR_SLOTS = 512;

struct PngRowFilter {
    int32_t mode = PNG_FILTER_NONE;  // a filter type, or PNG_FILTER_ADAPTIVE
    int32_t distance = 1;            // bytes from a byte to the same sample of the pixel before (at least 1)
    int32_t rowBytes = 0;
    // Adaptive: rows stay unfiltered while the image has at most
    // colourLimit distinct pixel values (0: no count is kept).
    int32_t colourLimit = 0;
    int32_t colourCount = 0;
    bool manyColours = false;                  // the count passed the limit: it is no longer kept
    uint64_t colours[PNG_COLOUR_SLOTS] = {};   // a pixel value with bit 63 set; 0 marks a free slot
};

// The filter for rows of rowBytes bytes of pixels of `channels` samples at
// `bitDepth` bits (below 8: samples packed into bytes, distance 1). mode is
// a filter type or PNG_FILTER_ADAPTIVE; anything else is taken as none.
void PngRowFilterInit(PngRowFilter* filter, int32_t mode, int32_t channels, int32_t bitDepth, int32_t rowBytes);

// One row: `raw` (rowBytes bytes) against the unfiltered row above,
// `previous` (zeros for the first row), into `out`: the filter type, then
// rowBytes filtered bytes. out must not overlap either row.
void PngFilterRow(PngRowFilter* filter, const uint8_t* raw, const uint8_t* previous, uint8_t* out);

}  // namespace vek
