// The reference pixels of the valid PngSuite files (pngsuite_pixels.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace conformance {

struct ReferencePixels {
    const char* file;
    size_t bytes;  // all rows, as the driver delivers them
    uint32_t crc;  // CRC-32 of those bytes
};

const std::vector<ReferencePixels>& PngSuiteReferencePixels();

}  // namespace conformance
