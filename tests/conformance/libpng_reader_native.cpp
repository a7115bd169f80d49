#include "conformance/libpng_reader.h"

namespace conformance {
namespace {

// One 2-bit sample per byte (gray as 0, 85, 170, 255; palette as the index)
// to 4-bit samples packed two to a byte: gray v / 17 (0, 5, 10, 15).
void PackToFourBits(ReferenceImage& image, bool gray) {
    const size_t packed = (image.width + 1) / 2;
    std::vector<uint8_t> rows(packed * image.height, 0);
    for (size_t y = 0; y < image.height; y++)
        for (size_t x = 0; x < image.width; x++) {
            const uint8_t v = image.rows[y * image.rowBytes + x];
            const uint8_t sample = gray ? uint8_t(v / 17) : v;
            rows[y * packed + x / 2] = uint8_t(rows[y * packed + x / 2] | (sample << (x % 2 ? 0 : 4)));
        }
    image.rows = std::move(rows);
    image.rowBytes = packed;
}

}  // namespace

std::string ReadWithLibpng(const std::vector<uint8_t>& file, ReferenceImage& image) {
    image = ReferenceImage();
    // The conversions depend on the file's depth and colour type, which
    // stand at fixed offsets of IHDR; a file too short for them is refused
    // by libpng itself.
    const int depth = file.size() > 25 ? file[24] : 0;
    const int type = file.size() > 25 ? file[25] : 0;
    vek_test_support::LibpngOptions options;
    options.ignoreCrc = true;
    options.scale16 = depth == 16;
    options.expandGrayTo8 = depth == 2 && type == 0;
    options.unpack = depth == 2 && type == 3;
    std::string error = vek_test_support::ReadWithLibpng(file, options, image);
    if (!error.empty()) return error;
    image.deliveredBitDepth = image.bitDepth == 16 ? 8 : image.bitDepth == 2 ? 4 : image.bitDepth;
    if (image.bitDepth == 2) PackToFourBits(image, image.colorType == 0);
    return std::string();
}

}  // namespace conformance
