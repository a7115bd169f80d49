// libpng as the reference reader, asked for what the driver delivers: alpha
// stripped, palette indices kept, samples packed, 16-bit samples scaled to 8
// bits, 2-bit samples as 4-bit, interlaced images as plain rows, CRC damage
// tolerated. Native build only (files ending _native.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace conformance {

struct ReferenceImage {
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;           // as in the file
    int deliveredBitDepth = 0;  // of the rows below
    int colorType = 0;
    int interlace = 0;
    std::vector<std::array<uint8_t, 3>> palette;
    bool hasPhys = false;
    uint32_t physX = 0, physY = 0;
    int physUnit = 0;
    std::vector<uint8_t> rows;  // rows as libpng gives them after the transformations
    size_t rowBytes = 0;
};

// "" or libpng's error message.
std::string ReadWithLibpng(const std::vector<uint8_t>& file, ReferenceImage& image);

}  // namespace conformance
