#include "conformance/libpng_reader.h"

namespace conformance {
namespace {

// One 2-bit sample per byte (gray as 0, 85, 170, 255; palette as the index)
// to 4-bit samples packed two to a byte: gray v / 17 (0, 5, 10, 15).
void PackToFourBits(ReferenceImage& image, bool gray) {
    const size_t packed = (image.width + 1) / 2;
    const size_t height = image.rowsDone;
    std::vector<uint8_t> rows(packed * height, 0);
    for (size_t y = 0; y < height; y++)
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
    const std::string error = vek_test_support::ReadWithLibpng(file, options, image);
    // The rows complete before an error are converted as well.
    image.rows.resize(image.rowBytes * image.rowsDone);
    image.deliveredBitDepth = image.bitDepth == 16 ? 8 : image.bitDepth == 2 ? 4 : image.bitDepth;
    if (image.bitDepth == 2) PackToFourBits(image, image.colorType == 0);
    return error;
}

ExpectedTags TagsFor(const ReferenceImage& ref) {
    switch (ref.colorType) {
        case 0:
        case 4:
            return {1, 1};
        case 2:
        case 6:
            return {3, 2};
        default:
            break;
    }
    // A 1-bit palette of exactly black and white is read as gray.
    const std::array<uint8_t, 3> black{0, 0, 0}, white{255, 255, 255};
    if (ref.bitDepth == 1 && ref.palette.size() == 2) {
        if (ref.palette[0] == black && ref.palette[1] == white) return {1, 1};
        if (ref.palette[0] == white && ref.palette[1] == black) return {1, 0};
    }
    return {1, 3};
}

void ExpectedResolution(const ReferenceImage& ref, bool& present, uint32_t& x, uint32_t& y) {
    present = false;
    if (!ref.hasPhys) return;
    if (ref.physUnit != 0) {
        x = uint16_t((ref.physX * 100u + 1967u) / 3937u);
        y = uint16_t((ref.physY * 100u + 1967u) / 3937u);
    } else {
        x = uint16_t(ref.physX);
        y = uint16_t(ref.physY);
    }
    present = x != 0 && y != 0;
}

}  // namespace conformance
