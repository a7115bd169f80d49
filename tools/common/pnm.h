// Binary PNM images (P5 gray, P6 RGB) with 8-bit samples, the exchange format
// of the CLI. Parsing bounds every number and never reads past the buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vekhost {

struct PnmImage {
    uint32_t channels = 1;  // 1 for P5, 3 for P6
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t maxval = 255;  // 1 to 255
    std::vector<uint8_t> samples;  // width * height * channels, each at most maxval
};

// The largest raster ParsePnm accepts, in samples.
constexpr uint64_t kMaxPnmSamples = uint64_t(1) << 30;

// Parses one image; returns "" on success, else what is wrong with the input.
std::string ParsePnm(const uint8_t* data, size_t size, PnmImage& image);

// The header of a P5 (channels 1) or P6 (channels 3) image.
std::string PnmHeader(uint32_t channels, uint32_t width, uint32_t height, uint32_t maxval);

}  // namespace vekhost
