// Reversing the PNG row filters.
#pragma once

#include <cstdint>

namespace vek {

// Reverses one row's filter in place. distance is the byte distance of the
// Left and UpLeft neighbours (at least 1); previous is the unfiltered row above.
void PngUnfilterRow(uint8_t* row, uint8_t filterType, const uint8_t* previous, int32_t distance, int32_t length);

// The same, from the filtered bytes at `filtered` (which must not overlap
// `row`) into `row`: decoded data is unfiltered where it lies, without
// first being copied into the row.
void PngUnfilterRowFrom(uint8_t* row, const uint8_t* filtered, uint8_t filterType, const uint8_t* previous,
                        int32_t distance, int32_t length);

// The plain path. PngUnfilterRow takes SSE2 forms where the processor has
// them; this one never does, and gives the same bytes. Kept beside the fast
// path so that tests can compare the two.
void PngUnfilterRowPlain(uint8_t* row, uint8_t filterType, const uint8_t* previous, int32_t distance,
                         int32_t length);

}  // namespace vek
