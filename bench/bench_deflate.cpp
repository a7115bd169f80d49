// vekpng-bench deflate FILE.png...
// Times our compressor beside zlib (levels 6 and 1) and libdeflate (level 6)
// on each file's rows as the page writer hands them over: decoded by libpng
// with alpha stripped and no expansion, each behind a filter byte 0. Ours
// and zlib take the rows one at a time into 8192-byte output areas;
// libdeflate compresses the whole buffer at once. Figures are MB/s of input,
// best of several runs, and compressed sizes.
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_util.h"
#include "zip/deflate_state.h"
#include "zip/zip.h"

namespace bench {
namespace {

constexpr size_t AREA = 8192;

struct Rows {
    std::vector<uint8_t> bytes;  // all rows, each with its filter byte
    size_t rowSize = 0;          // filter byte included
};

bool DecodeRows(const std::string& path, Rows* rows) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    std::vector<png_bytep> pointers;  // before setjmp: a read error jumps back past anything made after it
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_read_info(png, info);
        png_set_strip_alpha(png);
        if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
        png_read_update_info(png, info);
        const size_t height = png_get_image_height(png, info);
        rows->rowSize = png_get_rowbytes(png, info) + 1;
        rows->bytes.assign(height * rows->rowSize, 0);
        for (size_t y = 0; y < height; y++) pointers.push_back(rows->bytes.data() + y * rows->rowSize + 1);
        png_read_image(png, pointers.data());
        ok = height > 0;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return ok;
}

// Our engine, driven as the page writer drives it; the compressed size, or 0.
size_t CompressOurs(const Rows& rows, std::vector<uint8_t>* keep) {
    vek::ZipStream handle{};
    vek::ZipDeflateState* s = vek::ZipDeflateCreate();
    if (!s) return 0;
    handle.state = s;
    static uint8_t area[AREA];
    auto reset = [&] {
        s->outputPos = area;
        s->outputFree = int32_t(AREA);
        s->outputSize = int32_t(AREA);
    };
    reset();
    size_t total = 0;
    auto drain = [&](size_t n) {
        if (keep) keep->insert(keep->end(), area, area + n);
        total += n;
        reset();
    };
    bool ok = true;
    for (size_t offset = 0; ok && offset < rows.bytes.size(); offset += rows.rowSize) {
        s->inputPos = rows.bytes.data() + offset;
        s->inputCount = int32_t(rows.rowSize);
        for (;;) {
            const int32_t r = vek::ZipCompress(s);
            if (r == vek::ZIP_NEED_INPUT) break;
            if (r != vek::ZIP_OUTPUT_FULL) {
                ok = false;
                break;
            }
            drain(AREA);
        }
    }
    s->inputCount = 0;
    while (ok) {
        const int32_t r = vek::ZipCompress(s);
        if (r == vek::ZIP_OUTPUT_FULL) {
            drain(AREA);
            continue;
        }
        ok = r == vek::ZIP_STREAM_END;
        if (ok) drain(size_t(s->outputPos - area));
        break;
    }
    vek::ZipDeflateFree(&handle);
    return ok ? total : 0;
}

size_t CompressZlib(const Rows& rows, int level) {
    z_stream z{};
    if (deflateInit(&z, level) != Z_OK) return 0;
    static uint8_t area[AREA];
    size_t total = 0;
    z.next_out = area;
    z.avail_out = uInt(AREA);
    auto pump = [&](int flush) {
        int r;
        do {
            r = deflate(&z, flush);
            if (z.avail_out == 0 || r == Z_STREAM_END) {
                total += AREA - z.avail_out;
                z.next_out = area;
                z.avail_out = uInt(AREA);
            }
        } while (flush == Z_FINISH ? r == Z_OK : z.avail_in > 0);
        return r;
    };
    for (size_t offset = 0; offset < rows.bytes.size(); offset += rows.rowSize) {
        z.next_in = const_cast<Bytef*>(rows.bytes.data() + offset);
        z.avail_in = uInt(rows.rowSize);
        pump(Z_NO_FLUSH);
    }
    const int r = pump(Z_FINISH);
    deflateEnd(&z);
    return r == Z_STREAM_END ? total : 0;
}

size_t CompressLibdeflate(libdeflate_compressor* c, const Rows& rows, std::vector<uint8_t>& out) {
    return libdeflate_zlib_compress(c, rows.bytes.data(), rows.bytes.size(), out.data(), out.size());
}

bool InflatesTo(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& expected) {
    std::vector<uint8_t> out(expected.size() + 1);
    uLongf size = uLongf(out.size());
    return uncompress(out.data(), &size, stream.data(), uLong(stream.size())) == Z_OK && size == expected.size() &&
           std::equal(expected.begin(), expected.end(), out.begin());
}

template <typename Fn>
double Time(Fn&& fn) {
    const double once = BestSeconds(1, fn);
    return BestSeconds(RepeatsFor(once, 0.5, 3, 50), fn);
}

int RunDeflate(const std::vector<std::string>& files) {
    GeoMean speedVsZlib, speedVsLibdeflate, sizeVsZlib;
    libdeflate_compressor* ld = libdeflate_alloc_compressor(6);
    std::printf("%-24s %9s | %8s %9s | %8s %9s | %8s %9s | %8s %9s\n", "file", "in bytes", "ours", "bytes",
                "zlib-6", "bytes", "zlib-1", "bytes", "ldfl-6", "bytes");
    int failures = 0;
    for (const std::string& path : files) {
        Rows rows;
        if (!DecodeRows(path, &rows)) {
            std::fprintf(stderr, "%s: cannot decode\n", path.c_str());
            failures++;
            continue;
        }
        std::vector<uint8_t> stream;
        const size_t ours = CompressOurs(rows, &stream);
        if (ours == 0 || !InflatesTo(stream, rows.bytes)) {
            std::fprintf(stderr, "%s: our stream does not inflate to the rows\n", path.c_str());
            failures++;
            continue;
        }
        std::vector<uint8_t> whole(libdeflate_zlib_compress_bound(ld, rows.bytes.size()));
        const size_t zlib6 = CompressZlib(rows, 6);
        const size_t zlib1 = CompressZlib(rows, 1);
        const size_t ld6 = CompressLibdeflate(ld, rows, whole);
        const double tOurs = Time([&] { CompressOurs(rows, nullptr); });
        const double tZlib6 = Time([&] { CompressZlib(rows, 6); });
        const double tZlib1 = Time([&] { CompressZlib(rows, 1); });
        const double tLd6 = Time([&] { CompressLibdeflate(ld, rows, whole); });
        const size_t n = rows.bytes.size();
        speedVsZlib.Add(tZlib6 / tOurs);
        speedVsLibdeflate.Add(tLd6 / tOurs);
        sizeVsZlib.Add(double(ours) / double(zlib6));
        std::string name = path.substr(path.find_last_of('/') + 1);
        std::printf("%-24s %9zu | %8.1f %9zu | %8.1f %9zu | %8.1f %9zu | %8.1f %9zu\n", name.c_str(), n,
                    MBps(n, tOurs), ours, MBps(n, tZlib6), zlib6, MBps(n, tZlib1), zlib1, MBps(n, tLd6), ld6);
    }
    libdeflate_free_compressor(ld);
    std::printf("deflate geomean vs zlib-6: %.2f\n", speedVsZlib.Value());
    std::printf("deflate geomean vs libdeflate-6: %.2f\n", speedVsLibdeflate.Value());
    std::printf("deflate size vs zlib-6: %.3f\n", sizeVsZlib.Value());
    return failures ? 1 : 0;
}

const Registrar registrar("deflate", RunDeflate);

}  // namespace
}  // namespace bench
