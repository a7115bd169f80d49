/*
 * Decodes one PNG held in memory into a caller's image. A single Source is both libpng's input
 * cursor and its error state: the read callback advances it, and the error callback stores its
 * text there and jumps back to the setjmp in ReadWithLibpng. That function copies the header out
 * first, then has the transformations applied, and only then sizes the row buffer and reads the
 * pixels.
 */
#include "support/libpng_rows.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace vek_test_support {
namespace {

struct Source {
    const uint8_t* data;
    size_t size;
    size_t pos;
    std::string error;
    std::vector<std::string> warnings;
    std::vector<png_bytep> rowPointers;  // here, not a local: it must survive a longjmp
    uint32_t rowsDone = 0;               // likewise
};

void ReadData(png_structp png, png_bytep out, png_size_t count) {
    auto* src = static_cast<Source*>(png_get_io_ptr(png));
    // pos never passes size, so the subtraction cannot wrap: with size 100 and pos 96, a count of
    // 8 exceeds the 4 left and ends the read.
    if (count > src->size - src->pos) png_error(png, "read past the end of the file");
    std::memcpy(out, src->data + src->pos, count);
    src->pos += count;
}

void OnError(png_structp png, png_const_charp message) {
    auto* src = static_cast<Source*>(png_get_error_ptr(png));
    src->error = message ? message : "libpng error";
    // libpng does not allow its error handler to return. The text is copied first, as the jump
    // discards the frames below ReadWithLibpng.
    png_longjmp(png, 1);
}

// Kept for the callers that ask; warnings about ancillary chunks (a
// known-bad iCCP profile, say) are not what most of them are about.
void OnWarning(png_structp png, png_const_charp message) {
    auto* src = static_cast<Source*>(png_get_error_ptr(png));
    src->warnings.push_back(message ? message : "libpng warning");
}

void ApplyOptions(png_structp png, png_infop info, const LibpngOptions& options, const LibpngImage& image) {
    if (options.stripAlpha && (image.colorType & PNG_COLOR_MASK_ALPHA)) png_set_strip_alpha(png);
    if (options.scale16 && image.bitDepth == 16) png_set_scale_16(png);
    if (options.unpack && image.bitDepth < 8) png_set_packing(png);
    if (options.expandGrayTo8 && image.colorType == PNG_COLOR_TYPE_GRAY && image.bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (image.interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
    // Must follow every png_set_ call: it makes the row size libpng reports the transformed one.
    png_read_update_info(png, info);
}

}  // namespace

std::string ReadWithLibpng(const uint8_t* file, size_t size, const LibpngOptions& options, LibpngImage& image) {
    // Taken out before the reset below, which would otherwise free the buffer and its capacity.
    std::vector<uint8_t> rows = std::move(image.rows);
    image = LibpngImage();
    Source src{file, size, 0, std::string(), {}, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, OnError, OnWarning);
    if (!png) return "png_create_read_struct failed";
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return "png_create_info_struct failed";
    }
    if (setjmp(png_jmpbuf(png))) {
        // An error in the row at index 5 leaves 5 here; one after the last row leaves the full
        // height.
        image.rowsDone = src.rowsDone;
        png_destroy_read_struct(&png, &info, nullptr);
        return src.error.empty() ? std::string("libpng failed") : src.error;
    }
    png_set_read_fn(png, &src, ReadData);
    if (options.ignoreCrc) png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
    if (options.ignoreAdler32) png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    // Read before ApplyOptions, which chooses by these values.
    png_get_IHDR(png, info, &w, &h, &image.bitDepth, &image.colorType, &image.interlace, nullptr, nullptr);
    image.width = w;
    image.height = h;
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
    ApplyOptions(png, info, options, image);
    // The size after the transformations: 10 gray pixels of 1 bit take 2 bytes packed, 10 with
    // unpack.
    image.rowBytes = png_get_rowbytes(png, info);
    image.rows = std::move(rows);
    image.rows.resize(image.rowBytes * h);
    if (image.interlace != PNG_INTERLACE_NONE) {
        // The pointers lead into rows, so it must not be resized after this.
        for (png_uint_32 y = 0; y < h; y++) src.rowPointers.push_back(image.rows.data() + image.rowBytes * y);
        png_read_image(png, src.rowPointers.data());
        src.rowsDone = h;
    } else {
        // Row by row: the figure a benchmark takes is libpng's streaming
        // decoder, as the driver's is.
        for (png_uint_32 y = 0; y < h; y++) {
            png_read_row(png, image.rows.data() + image.rowBytes * y, nullptr);
            src.rowsDone = y + 1;
        }
    }
    image.rowsDone = h;
    // Reads the chunks after the pixels, which can still warn or fail, so the warnings are taken
    // afterwards.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    image.warnings = std::move(src.warnings);
    return std::string();
}

}  // namespace vek_test_support
