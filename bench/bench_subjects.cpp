/*
 * Supplies both sides of a timing comparison. One function opens a page through the driver's
 * stream table and pulls its rows one at a time into a single buffer, where the first nonzero code
 * stops the work. The other hands such a buffer to libpng, whose output is appended to a vector by
 * a write callback. A layout derived from the page format links the two, so decoded rows can be
 * encoded again unchanged.
 */
#include "bench_subjects.h"

#if VEK_BENCH_HAVE_PNG
#include <png.h>

#include <csetjmp>
#endif

namespace bench {

int32_t DecodeOurs(const vekhost::DriverHost& driver, const IOFns& io, const std::string& name,
                   vekhost::PageFormat& format, std::vector<uint8_t>& out) {
    vekhost::PageSession session;
    int32_t code = vekhost::OpenPageForReading(driver, name, &io, session);
    if (code == 0) code = vekhost::ReadPageFormat(session, format);
    // A failed open or format read gives 0 here, so the buffer ends up empty and the row loop does
    // not run.
    const size_t rowBytes = code == 0 ? size_t(vekhost::RowBytes(format)) : 0;
    out.resize(rowBytes * format.height);
    for (uint32_t y = 0; code == 0 && y < format.height; y++)
        code = vekhost::ReadRows(session, out.data() + rowBytes * y, uint32_t(rowBytes));
    // Reached after a failure too, which is why nothing above returns early.
    vekhost::CloseSession(session);
    return code;
}

#if VEK_BENCH_HAVE_PNG
namespace {

void PngWrite(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Must exist though it does nothing: given a null flush callback, libpng would treat the vector
// pointer as a FILE.
void PngFlush(png_structp) {}

void PngQuiet(png_structp, png_const_charp) {}

}  // namespace

PngLayout LayoutOf(const vekhost::PageFormat& f) {
    PngLayout layout;
    layout.width = f.width;
    layout.height = f.height;
    layout.bitDepth = int(f.bitsPerSample);
    layout.colorType = f.photometric == 3 ? PNG_COLOR_TYPE_PALETTE
                       : f.samplesPerPixel == 3 ? PNG_COLOR_TYPE_RGB
                                                : PNG_COLOR_TYPE_GRAY;
    return layout;
}

bool EncodeLibpng(const PngLayout& layout, const vekhost::PageFormat* f, const std::vector<uint8_t>& rows,
                  std::vector<uint8_t>& out) {
    out.clear();
    const int channels = layout.colorType == PNG_COLOR_TYPE_RGB ? 3 : 1;
    // Rounds up to whole bytes: 10 gray pixels of 1 bit take (10 + 7) / 8 = 2.
    const size_t rowBytes = (size_t(layout.width) * channels * layout.bitDepth + 7) / 8;
    if (rows.size() < rowBytes * layout.height) return false;
    // Before setjmp: a write error jumps back past anything made after it.
    std::vector<png_bytep> pointers;
    std::vector<png_color> palette;
    for (uint32_t y = 0; y < layout.height; y++)
        pointers.push_back(const_cast<png_bytep>(rows.data()) + rowBytes * y);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, PngQuiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng's default error handler jumps back here, and `out` may then hold part of a file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_IHDR(png, info, layout.width, layout.height, layout.bitDepth, layout.colorType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
        // As many entries as the driver writes: 2^bits.
        palette.resize(size_t(1) << layout.bitDepth);
        // Keeps the high byte of each 16-bit component; entries the format lacks stay black.
        for (size_t k = 0; f && k < palette.size() && k < f->palette.size(); k++)
            palette[k] = {png_byte(f->palette[k][0] >> 8), png_byte(f->palette[k][1] >> 8),
                          png_byte(f->palette[k][2] >> 8)};
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    }
    // Zero denominators are skipped. At 39.37 inches to a metre, 300/1 becomes 300 * 3937 / 100 =
    // 11811.
    if (f && f->hasResolution && f->xResolution[1] && f->yResolution[1])
        png_set_pHYs(png, info, f->xResolution[0] / f->xResolution[1] * 3937 / 100,
                     f->yResolution[0] / f->yResolution[1] * 3937 / 100, PNG_RESOLUTION_METER);
    if (!layout.adaptiveFilters) png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_compression_level(png, layout.level);
    png_write_info(png, info);
    // Takes the whole image because libpng makes the Adam7 passes itself when interlacing is on.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}
#endif

}  // namespace bench
