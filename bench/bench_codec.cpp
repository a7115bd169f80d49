// vekpng-bench decode FILE.png...   vekpng-bench encode FILE.png...
//
// Whole PNG files through the driver beside libpng and libspng. The driver
// is the real module, loaded by name from the program's directory and called
// through its entry table, as a host calls it; its document is an in-memory
// stream (tools/common/memory_stream), so no disk time is measured. Every
// subject produces the same output: rows with alpha stripped, palette
// indices, samples packed as in the file, and each result is checked against
// the others before anything is timed.
#include <png.h>
#include <spng.h>

#include <csetjmp>
#include <cstring>

#include "bench_util.h"
#include "common/driver_host.h"
#include "common/memory_stream.h"
#include "common/page_session.h"

namespace bench {
namespace {

const char* Leaf(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    return path.c_str() + (cut == std::string::npos ? 0 : cut + 1);
}

std::string Kind(const vekhost::PageFormat& f) {
    const char* base = f.photometric == 3 ? "palette" : f.samplesPerPixel == 3 ? "rgb" : "gray";
    return base + std::to_string(f.bitsPerSample);
}

// ---- the driver ----

struct Ours {
    vekhost::DriverHost driver;
    IOFns io = vekhost::MemoryStreamTable(4);
};

bool DecodeOurs(const Ours& ours, const std::string& name, vekhost::PageFormat& format, std::vector<uint8_t>& out) {
    vekhost::PageSession session;
    if (vekhost::OpenPageForReading(ours.driver, name, &ours.io, session) != 0) return false;
    bool ok = vekhost::ReadPageFormat(session, format) == 0;
    size_t rowBytes = size_t(vekhost::RowBytes(format));
    out.resize(rowBytes * format.height);
    for (uint32_t y = 0; ok && y < format.height; y++)
        ok = vekhost::ReadRows(session, out.data() + rowBytes * y, uint32_t(rowBytes)) == 0;
    vekhost::CloseSession(session);
    return ok;
}

// ---- libpng ----

struct PngBuffer {
    const std::vector<uint8_t>* in = nullptr;
    size_t pos = 0;
    std::vector<uint8_t>* out = nullptr;
};

void PngRead(png_structp png, png_bytep data, png_size_t n) {
    auto* b = static_cast<PngBuffer*>(png_get_io_ptr(png));
    if (n > b->in->size() - b->pos) png_error(png, "read past the end");
    std::memcpy(data, b->in->data() + b->pos, n);
    b->pos += n;
}

void PngWrite(png_structp png, png_bytep data, png_size_t n) {
    auto* b = static_cast<PngBuffer*>(png_get_io_ptr(png));
    b->out->insert(b->out->end(), data, data + n);
}

void PngFlush(png_structp) {}

// Warnings about ancillary chunks (e.g. a known-bad iCCP profile) are not
// the benchmark's business.
void PngQuiet(png_structp, png_const_charp) {}

bool DecodeLibpng(const std::vector<uint8_t>& file, std::vector<uint8_t>& out) {
    PngBuffer buffer;
    buffer.in = &file;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, PngQuiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &buffer, PngRead);
    png_read_info(png, info);
    if (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
    png_read_update_info(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    out.resize(rowBytes * height);
    for (png_uint_32 y = 0; y < height; y++) png_read_row(png, out.data() + rowBytes * y, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool EncodeLibpng(const vekhost::PageFormat& f, const std::vector<uint8_t>& rows, std::vector<uint8_t>& out) {
    out.clear();
    PngBuffer buffer;
    buffer.out = &out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, PngQuiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &buffer, PngWrite, PngFlush);
    int type = f.photometric == 3 ? PNG_COLOR_TYPE_PALETTE : f.samplesPerPixel == 3 ? PNG_COLOR_TYPE_RGB
                                                                                    : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(png, info, f.width, f.height, int(f.bitsPerSample), type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    if (type == PNG_COLOR_TYPE_PALETTE) {
        // As many entries as the driver writes: 2^bits.
        palette.resize(size_t(1) << f.bitsPerSample);
        for (size_t k = 0; k < palette.size() && k < f.palette.size(); k++)
            palette[k] = {png_byte(f.palette[k][0] >> 8), png_byte(f.palette[k][1] >> 8),
                          png_byte(f.palette[k][2] >> 8)};
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    }
    if (f.hasResolution && f.xResolution[1] && f.yResolution[1])
        png_set_pHYs(png, info, f.xResolution[0] / f.xResolution[1] * 3937 / 100,
                     f.yResolution[0] / f.yResolution[1] * 3937 / 100, PNG_RESOLUTION_METER);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    size_t rowBytes = size_t(vekhost::RowBytes(f));
    for (uint32_t y = 0; y < f.height; y++) png_write_row(png, rows.data() + rowBytes * y);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ---- libspng ----

// The output format that gives what the driver gives: the file's own layout,
// with alpha dropped by the decoder where the file has it.
int SpngFormatFor(const spng_ihdr& ihdr) {
    if (ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA) return SPNG_FMT_RGB8;
    if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA) return SPNG_FMT_G8;
    return SPNG_FMT_PNG;
}

bool DecodeSpng(const std::vector<uint8_t>& file, std::vector<uint8_t>& out) {
    spng_ctx* ctx = spng_ctx_new(0);
    if (!ctx) return false;
    spng_ihdr ihdr;
    size_t size = 0;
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

// ---- the commands ----

int Decode(const std::vector<std::string>& files) {
    Ours ours;
    std::string error;
    if (!vekhost::LoadDriver(ours.driver, &error)) {
        std::fprintf(stderr, "vekpng-bench: %s\n", error.c_str());
        return 1;
    }
    GeoMean vsPng, vsSpng;
    int failures = 0;
    std::printf("decode through the loaded driver module (entry table, in-memory stream, one row per read)\n");
    for (const std::string& path : files) {
        std::vector<uint8_t> file;
        if (!ReadFile(path, file)) {
            std::printf("%-24s cannot read\n", Leaf(path));
            failures++;
            continue;
        }
        const std::string name = std::string("bench-") + Leaf(path);
        vekhost::MemoryStreamPut(name, file);
        vekhost::PageFormat format;
        std::vector<uint8_t> mine, png, spng;
        if (!DecodeOurs(ours, name, format, mine)) {
            std::printf("%-24s the driver cannot decode it\n", Leaf(path));
            failures++;
            continue;
        }
        bool pngOk = DecodeLibpng(file, png) && png == mine;
        bool spngOk = DecodeSpng(file, spng) && spng == mine;
        if (!pngOk) failures++;

        double one = BestSeconds(1, [&] { DecodeOurs(ours, name, format, mine); });
        double tOurs = BestSeconds(RepeatsFor(one), [&] { DecodeOurs(ours, name, format, mine); });
        double tPng = BestSeconds(RepeatsFor(one), [&] { DecodeLibpng(file, png); });
        double tSpng = spngOk ? BestSeconds(RepeatsFor(one), [&] { DecodeSpng(file, spng); }) : 0;
        size_t bytes = mine.size();
        std::printf("%-24s %5ux%-5u %-9s ours %7.1f MB/s  libpng %7.1f MB/s (%.2f)", Leaf(path), format.width,
                    format.height, Kind(format).c_str(), MBps(bytes, tOurs), MBps(bytes, tPng), tPng / tOurs);
        if (pngOk) vsPng.Add(tPng / tOurs);
        if (spngOk) {
            std::printf("  libspng %7.1f MB/s (%.2f)", MBps(bytes, tSpng), tSpng / tOurs);
            vsSpng.Add(tSpng / tOurs);
        } else {
            std::printf("  libspng: other output, not timed");
        }
        std::printf("%s\n", pngOk ? "" : "  ROWS DIFFER FROM LIBPNG");
        vekhost::MemoryStreamReset();
    }
    std::printf("decode geomean vs libpng: %.2f\n", vsPng.Value());
    std::printf("decode geomean vs libspng: %.2f\n", vsSpng.Value());
    vekhost::UnloadDriver(ours.driver);
    return failures ? 1 : 0;
}

int Encode(const std::vector<std::string>& files) {
    Ours ours;
    std::string error;
    if (!vekhost::LoadDriver(ours.driver, &error)) {
        std::fprintf(stderr, "vekpng-bench: %s\n", error.c_str());
        return 1;
    }
    GeoMean speed, size;
    int failures = 0;
    std::printf("encode through the loaded driver module into an in-memory stream; libpng: filter none, level 6\n");
    for (const std::string& path : files) {
        std::vector<uint8_t> file;
        const std::string in = std::string("bench-in-") + Leaf(path);
        const std::string out = std::string("bench-out-") + Leaf(path);
        vekhost::PageFormat format;
        std::vector<uint8_t> rows, theirs;
        if (!ReadFile(path, file)) {
            std::printf("%-24s cannot read\n", Leaf(path));
            failures++;
            continue;
        }
        vekhost::MemoryStreamPut(in, file);
        if (!DecodeOurs(ours, in, format, rows)) {
            std::printf("%-24s the driver cannot decode it\n", Leaf(path));
            failures++;
            continue;
        }
        auto encodeOurs = [&] {
            return vekhost::WritePage(ours.driver, out, &ours.io, format, rows.data(), rows.size()) == 0;
        };
        // What the driver wrote must read back to the same rows.
        vekhost::PageFormat back;
        std::vector<uint8_t> backRows;
        if (!encodeOurs() || !DecodeOurs(ours, out, back, backRows) || backRows != rows ||
            !EncodeLibpng(format, rows, theirs)) {
            std::printf("%-24s encoding failed or did not read back\n", Leaf(path));
            failures++;
            continue;
        }
        size_t ourSize = vekhost::MemoryStreamBytes(out).size();
        double one = BestSeconds(1, encodeOurs);
        double tOurs = BestSeconds(RepeatsFor(one), encodeOurs);
        double tPng = BestSeconds(RepeatsFor(one), [&] { EncodeLibpng(format, rows, theirs); });
        std::printf("%-24s %5ux%-5u %-9s ours %7.1f MB/s %9zu bytes  libpng %7.1f MB/s %9zu bytes  (%.2f, size %.3f)\n",
                    Leaf(path), format.width, format.height, Kind(format).c_str(), MBps(rows.size(), tOurs), ourSize,
                    MBps(rows.size(), tPng), theirs.size(), tPng / tOurs, double(ourSize) / double(theirs.size()));
        speed.Add(tPng / tOurs);
        size.Add(double(ourSize) / double(theirs.size()));
        vekhost::MemoryStreamReset();
    }
    std::printf("encode geomean vs libpng: %.2f\n", speed.Value());
    std::printf("encode size vs libpng: %.3f\n", size.Value());
    vekhost::UnloadDriver(ours.driver);
    return failures ? 1 : 0;
}

Registrar decodeCommand("decode", Decode);
Registrar encodeCommand("encode", Encode);

}  // namespace
}  // namespace bench
