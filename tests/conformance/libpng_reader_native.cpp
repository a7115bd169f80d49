#include <png.h>

#include <csetjmp>
#include <cstring>

#include "conformance/libpng_reader.h"

namespace conformance {
namespace {

struct Source {
    const std::vector<uint8_t>* file;
    size_t pos;
    std::string error;
    std::vector<png_bytep> rowPointers;  // here, not a local: it must survive a longjmp
};

void ReadData(png_structp png, png_bytep out, png_size_t count) {
    auto* src = static_cast<Source*>(png_get_io_ptr(png));
    if (count > src->file->size() - src->pos) png_error(png, "read past the end of the file");
    std::memcpy(out, src->file->data() + src->pos, count);
    src->pos += count;
}

void OnError(png_structp png, png_const_charp message) {
    auto* src = static_cast<Source*>(png_get_error_ptr(png));
    src->error = message ? message : "libpng error";
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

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
    Source src{&file, 0, std::string(), {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, OnError, OnWarning);
    if (!png) return "png_create_read_struct failed";
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return "png_create_info_struct failed";
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return src.error.empty() ? std::string("libpng failed") : src.error;
    }
    png_set_read_fn(png, &src, ReadData);
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
    image.width = w;
    image.height = h;
    image.bitDepth = depth;
    image.colorType = type;
    image.interlace = interlace;
    png_colorp plte = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &plte, &entries) & PNG_INFO_PLTE)
        for (int i = 0; i < entries; i++) image.palette.push_back({plte[i].red, plte[i].green, plte[i].blue});
    png_uint_32 px = 0, py = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &px, &py, &unit) & PNG_INFO_pHYs) {
        image.hasPhys = true;
        image.physX = px;
        image.physY = py;
        image.physUnit = unit;
    }
    if (type & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
    // 16-bit samples rounded to 8 bits; 2-bit samples spread to one per byte
    // (gray scaled to 8 bits), packed to 4 bits below.
    if (depth == 16) png_set_scale_16(png);
    if (depth == 2 && type == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(png);
    if (depth == 2 && type == PNG_COLOR_TYPE_PALETTE) png_set_packing(png);
    if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
    png_read_update_info(png, info);
    image.rowBytes = png_get_rowbytes(png, info);
    image.rows.assign(image.rowBytes * h, 0);
    for (png_uint_32 y = 0; y < h; y++) src.rowPointers.push_back(image.rows.data() + image.rowBytes * y);
    png_read_image(png, src.rowPointers.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    image.deliveredBitDepth = depth == 16 ? 8 : depth == 2 ? 4 : depth;
    if (depth == 2) PackToFourBits(image, type == PNG_COLOR_TYPE_GRAY);
    return std::string();
}

}  // namespace conformance
