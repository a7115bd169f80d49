// libpng as the reference reader of the tests and benchmarks: one image from
// a PNG file in memory, with libpng's own transformations chosen by options.
// The defaults give what the driver delivers today: alpha stripped, palette
// indices kept, samples packed as in the file, every check libpng makes left
// on. Interlaced files always come as ordinary top-to-bottom rows (libpng's
// interlace handling).
//
// Needs libpng: linked natively by the suites' peer libraries and by the
// benchmark in both builds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vek_test_support {

struct LibpngOptions {
    bool stripAlpha = true;
    bool scale16 = false;       // png_set_scale_16: 16-bit samples to 8, rounded to nearest
    bool unpack = false;        // png_set_packing: samples below 8 bits one to a byte, unscaled
    bool expandGrayTo8 = false; // png_set_expand_gray_1_2_4_to_8: gray below 8 bits scaled to 8
    bool ignoreCrc = false;     // png_set_crc_action quiet-use: CRC damage tolerated, not checked
    bool ignoreAdler32 = false; // PNG_IGNORE_ADLER32: the zlib checksum not checked
};

struct LibpngImage {
    // The file's header, before any transformation.
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    std::vector<std::array<uint8_t, 3>> palette;
    bool hasPhys = false;
    uint32_t physX = 0, physY = 0;
    int physUnit = 0;
    // Rows as libpng gives them after the transformations, rowBytes apart.
    std::vector<uint8_t> rows;
    size_t rowBytes = 0;
    // libpng's warnings while reading (its benign errors among them).
    std::vector<std::string> warnings;
    // Rows complete in `rows`: all of them after a read without error, else
    // those libpng finished before it stopped (none of an interlaced image,
    // which is whole only after its last pass).
    uint32_t rowsDone = 0;
};

// "" or libpng's error message; after an error `image` keeps what was read
// before it (the header, rowsDone rows). `image.rows` keeps its capacity from one call
// to the next, so that a benchmark measures decoding, not allocation.
std::string ReadWithLibpng(const uint8_t* file, size_t size, const LibpngOptions& options, LibpngImage& image);

inline std::string ReadWithLibpng(const std::vector<uint8_t>& file, const LibpngOptions& options,
                                  LibpngImage& image) {
    return ReadWithLibpng(file.data(), file.size(), options, image);
}

}  // namespace vek_test_support
