/*
 * Runs one whole PNG through a decoder or encoder per call, each call building and releasing its
 * own library state. The driver comes first: DecodeOurs fills the PageFormat that DecodeWuffs,
 * LayoutOf and EncodeLibpng then take to choose matching samples, while DecodeSpng goes by the
 * file's own header. Results land in vectors the caller owns and may pass again, so their capacity
 * is reused. Failure comes back as false or as the driver's nonzero code, and the output may then
 * be partial.
 */
#include "bench_subjects.h"

#include <cstdio>

#if VEK_BENCH_HAVE_SPNG
#include <spng.h>
#endif
#if VEK_BENCH_HAVE_WUFFS
#include <cstdlib>
#include <memory>
#include <new>

#include "wuffs-v0.4.c"  // the declarations only: the peer library is its implementation
#endif
#if VEK_BENCH_HAVE_PNG
#include <png.h>

#include <csetjmp>
#endif

namespace bench {

bool LoadOurs(Ours& ours) {
    std::string error;
    if (vekhost::LoadDriver(ours.driver, &error)) return true;
    std::fprintf(stderr, "vekpng-bench: %s\n", error.c_str());
    return false;
}

// Photometric is tested before the sample count; outside a palette, any count but 3 reads as gray.
std::string KindOf(const vekhost::PageFormat& f) {
    const char* base = f.photometric == 3 ? "palette" : f.samplesPerPixel == 3 ? "rgb" : "gray";
    return base + std::to_string(f.bitsPerSample);
}

// The first nonzero code skips the steps after it and is what the caller gets.
int32_t DecodeOurs(const vekhost::DriverHost& driver, const IOFns& io, const std::string& name,
                   vekhost::PageFormat& format, std::vector<uint8_t>& out) {
    vekhost::PageSession session;
    int32_t code = vekhost::OpenPageForReading(driver, name, &io, session);
    if (code == 0) code = vekhost::ReadPageFormat(session, format);
    // After a failure this is 0, so out is emptied whatever height the format holds.
    const size_t rowBytes = code == 0 ? size_t(vekhost::RowBytes(format)) : 0;
    out.resize(rowBytes * format.height);
    for (uint32_t y = 0; code == 0 && y < format.height; y++)
        code = vekhost::ReadRows(session, out.data() + rowBytes * y, uint32_t(rowBytes));
    // Reached on failure too, so a session is closed on every path.
    vekhost::CloseSession(session);
    return code;
}

#if VEK_BENCH_HAVE_SPNG
namespace {

// SPNG_FMT_PNG keeps the file's colour type and depth: palette pixels stay indices and samples
// below 8 bits stay packed.
int SpngFormatFor(const spng_ihdr& ihdr) {
    if (ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA) return SPNG_FMT_RGB8;
    if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA) return SPNG_FMT_G8;
    return SPNG_FMT_PNG;
}

}  // namespace

bool DecodeSpng(const std::vector<uint8_t>& file, bool check, std::vector<uint8_t>& out) {
    spng_ctx* ctx = spng_ctx_new(check ? 0 : SPNG_CTX_IGNORE_ADLER32);
    if (!ctx) return false;
    // The flag above covers Adler-32 only; chunk CRCs are switched off here, for critical and
    // ancillary chunks alike.
    if (!check) spng_set_crc_action(ctx, SPNG_CRC_USE, SPNG_CRC_USE);
    spng_ihdr ihdr;
    size_t size = 0;
    // The header has to be read before a format can be chosen, and the format before the size can
    // be asked; each step runs only if the last succeeded.
    bool ok = spng_set_png_buffer(ctx, file.data(), file.size()) == 0 && spng_get_ihdr(ctx, &ihdr) == 0;
    int fmt = ok ? SpngFormatFor(ihdr) : 0;
    ok = ok && spng_decoded_image_size(ctx, fmt, &size) == 0;
    if (ok) {
        out.resize(size);
        ok = spng_decode_image(ctx, out.data(), size, fmt, 0) == 0;
    }
    spng_ctx_free(ctx);
    return ok;
}
#endif

#if VEK_BENCH_HAVE_WUFFS
bool DecodeWuffs(const std::vector<uint8_t>& file, const vekhost::PageFormat& format, WuffsImage& image) {
    // The decoder is opaque to C++ (no constructor): malloc and initialize,
    // as its header asks, leaving the buffers it fills before use unwritten.
    const size_t size = sizeof__wuffs_png__decoder();
    // Freed through std::free to match the malloc, on every return below.
    std::unique_ptr<wuffs_png__decoder, void (*)(void*)> decoder(static_cast<wuffs_png__decoder*>(std::malloc(size)),
                                                                 std::free);
    wuffs_png__decoder* dec = decoder.get();
    // A wuffs status is good when its repr is null; any text there is an error.
    if (!dec || wuffs_png__decoder__initialize(dec, size, WUFFS_VERSION,
                                               WUFFS_INITIALIZE__LEAVE_INTERNAL_BUFFERS_UNINITIALIZED).repr)
        return false;
    wuffs_png__decoder__set_quirk(dec, WUFFS_BASE__QUIRK_IGNORE_CHECKSUM, 1);
    // The last argument marks the input as complete, so a truncated file ends in an error instead
    // of a wait for more bytes.
    wuffs_base__io_buffer src = wuffs_base__ptr_u8__reader(const_cast<uint8_t*>(file.data()), file.size(), true);
    wuffs_base__image_config config{};
    if (wuffs_png__decoder__decode_image_config(dec, &config, &src).repr) return false;
    const uint32_t width = wuffs_base__pixel_config__width(&config.pixcfg);
    const uint32_t height = wuffs_base__pixel_config__height(&config.pixcfg);
    const bool indexed = format.photometric == 3;
    const uint32_t pixelFormat = indexed                       ? WUFFS_BASE__PIXEL_FORMAT__INDEXED__BGRA_NONPREMUL
                                 : format.samplesPerPixel == 3 ? WUFFS_BASE__PIXEL_FORMAT__RGB
                                                               : WUFFS_BASE__PIXEL_FORMAT__Y;
    // Wuffs keeps an indexed image's palette in the same slice, ahead of the pixels. A 100 by 50
    // indexed page takes 1024 + 5000 bytes, with rowsAt 1024.
    const uint64_t palette = indexed ? WUFFS_BASE__PIXEL_FORMAT__INDEXED__PALETTE_BYTE_LENGTH : 0;
    const uint64_t pixels = palette + uint64_t(width) * height * (format.samplesPerPixel == 3 ? 3 : 1);
    const uint64_t work = wuffs_png__decoder__workbuf_len(dec).max_incl;
    // Checked in 64 bits, before the casts to size_t could cut the values on a 32-bit host.
    if (pixels > SIZE_MAX / 4 || work > SIZE_MAX / 4) return false;
    // The extra byte keeps the allocation nonempty when no work buffer is needed.
    std::unique_ptr<uint8_t[]> workbuf(new (std::nothrow) uint8_t[size_t(work) + 1]);
    if (!workbuf) return false;
    image.buffer.resize(size_t(pixels));
    image.rowsAt = size_t(palette);
    wuffs_base__pixel_config pixcfg{};
    wuffs_base__pixel_config__set(&pixcfg, pixelFormat, WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, width, height);
    wuffs_base__pixel_buffer pb{};
    if (wuffs_base__pixel_buffer__set_from_slice(&pb, &pixcfg,
                                                 wuffs_base__make_slice_u8(image.buffer.data(), image.buffer.size()))
            .repr)
        return false;
    // Reads on from where the config call left src, so both must share one reader.
    return !wuffs_png__decoder__decode_frame(dec, &pb, &src, WUFFS_BASE__PIXEL_BLEND__SRC,
                                             wuffs_base__make_slice_u8(workbuf.get(), size_t(work)), nullptr)
                .repr;
}
#endif

#if VEK_BENCH_HAVE_PNG
namespace {

void PngWrite(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Bytes go straight to the vector. A null flush function would make libpng flush the io pointer as
// a FILE.
void PngFlush(png_structp) {}

void PngQuiet(png_structp, png_const_charp) {}

}  // namespace

// Interlacing, level and filters keep the struct's defaults.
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
    // Rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2.
    const size_t rowBytes = (size_t(layout.width) * channels * layout.bitDepth + 7) / 8;
    if (rows.size() < rowBytes * layout.height) return false;
    // Before setjmp: a write error jumps back past anything made after it.
    std::vector<png_bytep> pointers;
    std::vector<png_color> palette;
    for (uint32_t y = 0; y < layout.height; y++)
        pointers.push_back(const_cast<png_bytep>(rows.data()) + rowBytes * y);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, PngQuiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A null png leaves info null as well, so one test covers both.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Returns 0 when first called; a later libpng error comes back here with a nonzero value.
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
        // Entries the format doesn't supply stay black. Its 16-bit components keep their high
        // byte: 65535 becomes 255.
        for (size_t k = 0; f && k < palette.size() && k < f->palette.size(); k++)
            palette[k] = {png_byte(f->palette[k][0] >> 8), png_byte(f->palette[k][1] >> 8),
                          png_byte(f->palette[k][2] >> 8)};
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    }
    // Zero denominators skip the chunk. The factor 39.37 turns dots per inch into dots per metre:
    // 300/1 gives 11811.
    if (f && f->hasResolution && f->xResolution[1] && f->yResolution[1])
        png_set_pHYs(png, info, f->xResolution[0] / f->xResolution[1] * 3937 / 100,
                     f->yResolution[0] / f->yResolution[1] * 3937 / 100, PNG_RESOLUTION_METER);
    if (!layout.adaptiveFilters) png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_compression_level(png, layout.level);
    png_write_info(png, info);
    // Takes all row pointers at once because Adam7 goes over the image several times.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}
#endif

}  // namespace bench
