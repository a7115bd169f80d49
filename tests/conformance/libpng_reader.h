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

// "" or libpng's error message; after an error `image` keeps the header (a
// width of 0 when libpng stopped before it) and the rows libpng completed,
// converted (rowsDone of them).
std::string ReadWithLibpng(const std::vector<uint8_t>& file, ReferenceImage& image);

// What the driver's tags should say for what libpng found in the file.
struct ExpectedTags {
    uint32_t samplesPerPixel;
    uint32_t photometric;
};
ExpectedTags TagsFor(const ReferenceImage& ref);

// pHYs as page resolution: pixels per metre become whole pixels per inch,
// unit 0 keeps the numbers; both must be non-zero to give tags.
void ExpectedResolution(const ReferenceImage& ref, bool& present, uint32_t& x, uint32_t& y);

}  // namespace conformance
