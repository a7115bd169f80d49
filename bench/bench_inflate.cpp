// vekpng-bench inflate FILE.png...
// Times our decoder, zlib's and libdeflate's on each file's IDAT stream.
// Ours and zlib stream into 8192-byte output areas, as the page reader does;
// libdeflate decodes the whole buffer at once. Figures are MB/s of output,
// best of several runs.
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.h"
#include "zip/inflate_state.h"
#include "zip/zip.h"

namespace bench {
namespace {

constexpr size_t AREA = 8192;

// Decodes with our engine; the output size, or 0 on failure. When `keep` is
// given the bytes are appended to it.
size_t InflateOurs(const std::vector<uint8_t>& stream, std::vector<uint8_t>* keep) {
    vek::ZipStream handle{};
    vek::ZipInflateState* s = vek::ZipInflateCreate();
    if (!s) return 0;
    handle.state = s;
    static uint8_t area[AREA];
    s->inputPos = stream.data();
    s->inputCount = int32_t(stream.size());
    s->outputPos = area;
    s->outputFree = int32_t(AREA);
    size_t total = 0;
    for (;;) {
        const int32_t r = vek::ZipInflate(s);
        const size_t n = size_t(s->outputPos - area);
        if (keep) keep->insert(keep->end(), area, area + n);
        total += n;
        if (r == vek::ZIP_OUTPUT_FULL) {
            s->outputPos = area;
            s->outputFree = int32_t(AREA);
            continue;
        }
        if (r != vek::ZIP_STREAM_END) total = 0;
        break;
    }
    vek::ZipInflateFree(&handle);
    return total;
}

size_t InflateZlib(const std::vector<uint8_t>& stream, std::vector<uint8_t>* keep) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return 0;
    static uint8_t area[AREA];
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    size_t total = 0;
    int r = Z_OK;
    while (r == Z_OK) {
        z.next_out = area;
        z.avail_out = uInt(AREA);
        r = inflate(&z, Z_NO_FLUSH);
        const size_t n = AREA - z.avail_out;
        if (keep) keep->insert(keep->end(), area, area + n);
        total += n;
    }
    inflateEnd(&z);
    return r == Z_STREAM_END ? total : 0;
}

size_t InflateLibdeflate(libdeflate_decompressor* d, const std::vector<uint8_t>& stream, std::vector<uint8_t>& out) {
    size_t actual = 0;
    if (libdeflate_zlib_decompress(d, stream.data(), stream.size(), out.data(), out.size(), &actual) !=
        LIBDEFLATE_SUCCESS)
        return 0;
    return actual;
}

template <typename Fn>
double Time(Fn&& fn) {
    const double once = BestSeconds(1, fn);
    return BestSeconds(RepeatsFor(once, 0.4, 5, 200), fn);
}

int RunInflate(const std::vector<std::string>& files) {
    GeoMean vsZlib;
    GeoMean vsLibdeflate;
    libdeflate_decompressor* ld = libdeflate_alloc_decompressor();
    std::printf("%-28s %10s %10s %10s %12s %8s %8s\n", "file", "out bytes", "ours MB/s", "zlib MB/s",
                "libdefl MB/s", "vs zlib", "vs ldfl");
    int failures = 0;
    for (const std::string& path : files) {
        std::vector<uint8_t> png;
        if (!ReadFile(path, png)) {
            std::fprintf(stderr, "%s: cannot read\n", path.c_str());
            failures++;
            continue;
        }
        const std::vector<uint8_t> idat = ExtractIdat(png);
        std::vector<uint8_t> ours;
        std::vector<uint8_t> theirs;
        const size_t size = InflateZlib(idat, &theirs);
        if (idat.empty() || size == 0) {
            std::fprintf(stderr, "%s: no decodable IDAT stream\n", path.c_str());
            failures++;
            continue;
        }
        if (InflateOurs(idat, &ours) != size || ours != theirs) {
            std::fprintf(stderr, "%s: our output differs from zlib's\n", path.c_str());
            failures++;
            continue;
        }
        std::vector<uint8_t> whole(size);
        const double tOurs = Time([&] { InflateOurs(idat, nullptr); });
        const double tZlib = Time([&] { InflateZlib(idat, nullptr); });
        const double tLd = Time([&] { InflateLibdeflate(ld, idat, whole); });
        const double ours_ = MBps(size, tOurs);
        const double zlib_ = MBps(size, tZlib);
        const double ld_ = MBps(size, tLd);
        vsZlib.Add(ours_ / zlib_);
        vsLibdeflate.Add(ours_ / ld_);
        std::string name = path.substr(path.find_last_of('/') + 1);
        std::printf("%-28s %10zu %10.1f %10.1f %12.1f %8.2f %8.2f\n", name.c_str(), size, ours_, zlib_, ld_,
                    ours_ / zlib_, ours_ / ld_);
    }
    libdeflate_free_decompressor(ld);
    std::printf("inflate geomean vs zlib: %.2f\n", vsZlib.Value());
    std::printf("inflate geomean vs libdeflate: %.2f\n", vsLibdeflate.Value());
    return failures ? 1 : 0;
}

const Registrar registrar("inflate", RunInflate);

}  // namespace
}  // namespace bench
