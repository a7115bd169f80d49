// libpng as the reference reader of the conformance suite, with the same
// conversions the driver applies: alpha stripped, 16-bit samples rounded to 8
// bits, 2-bit samples widened to 4 bits, interlaced images as ordinary rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/libpng_rows.h"

namespace conformance {

struct ReferenceImage : vek_test_support::LibpngImage {
    int deliveredBitDepth = 0;  // of `rows`; bitDepth is the file's
};

// "" or libpng's error message.
std::string ReadWithLibpng(const std::vector<uint8_t>& file, ReferenceImage& image);

}  // namespace conformance
