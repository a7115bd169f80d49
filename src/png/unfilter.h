// Reversing the PNG row filters.
//
// The kernels come in tables, one per byte distance (the Left neighbour's):
// the plain forms, and those of processors with SSE2 (platform/processor.h
// says which build takes which). A reader picks its table once, at page
// open, and then calls the kernel of each row's filter type directly.
#pragma once

#include <cstdint>

namespace vek {

// One row's unfilter: the filtered bytes `in` (`row` itself, or bytes that
// do not overlap it) into `row`, against the unfiltered row above,
// `previous`. distance >= 1 is the table's; length >= 1.
using PngUnfilterKernel = void (*)(uint8_t* row, const uint8_t* in, const uint8_t* previous, int32_t distance,
                                   int32_t length);

// The kernels of one distance, by filter type (0 None, 1 Sub, 2 Up,
// 3 Average, 4 Paeth).
struct PngUnfilterKernels {
    PngUnfilterKernel byType[5];
};

// The table for `distance` (below 1 taken as 1): the fastest forms this
// processor runs, or the plain ones.
const PngUnfilterKernels* PngUnfilterKernelsFor(int32_t distance, bool plain);

// One row at a time through the table for the distance, for callers that
// do not keep one: in place, from bytes elsewhere, and by the plain forms.
// A filter type above 4 or a length below 1 leaves the row as it is.
void PngUnfilterRow(uint8_t* row, uint8_t filterType, const uint8_t* previous, int32_t distance, int32_t length);
void PngUnfilterRowFrom(uint8_t* row, const uint8_t* filtered, uint8_t filterType, const uint8_t* previous,
                        int32_t distance, int32_t length);
void PngUnfilterRowPlain(uint8_t* row, uint8_t filterType, const uint8_t* previous, int32_t distance,
                         int32_t length);

}  // namespace vek
