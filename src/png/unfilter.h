// The unfilter's plain path. PngUnfilterRow (page.h) takes SSE2 forms where
// the processor has them; this one never does, and gives the same bytes.
// Kept beside the fast path so that tests can compare the two.
#pragma once

#include <cstdint>

namespace vek {

void PngUnfilterRowPlain(uint8_t* row, uint8_t filterType, const uint8_t* previous, int32_t distance,
                         int32_t length);

}  // namespace vek
