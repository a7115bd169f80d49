// vekpng-bench inflate FILE.png...
// Times our decoder, zlib's and libdeflate's on each file's IDAT stream.
// Ours and zlib stream into 8192-byte output areas, as the page reader does;
// libdeflate decodes the whole buffer at once. zlib runs twice: as it comes,
// and with its Adler-32 check off (inflateValidate), which is the work our
// decoder does; the headline compares with the second. Figures are MB/s of
// output, medians of interleaved rounds.
#if VEK_BENCH_HAVE_DEFLATE
#include <libdeflate.h>
#endif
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

// Each file's compressed stream is first decoded by zlib with its check on, which gives the
// reference bytes and size. Our decoder must reproduce them exactly before the timed runs start,
// and those runs discard their output. The decoders return the output size, or 0 on failure, so a
// stream that decodes to nothing is treated as undecodable.
constexpr size_t AREA = 8192;

// Decodes with our engine; the output size, or 0 on failure. When `keep` is
// given the bytes are appended to it.
size_t InflateOurs(const std::vector<uint8_t>& stream, std::vector<uint8_t>* keep) {
    vek::ZipInflateState* s = vek::ZipInflateCreate();
    if (!s) return 0;
    static uint8_t area[AREA];
    s->inputPos = stream.data();
    // The whole stream is handed over at once, so a request for more input means it is cut short
    // and counts as a failure below.
    s->inputCount = int32_t(stream.size());
    s->outputPos = area;
    s->outputFree = int32_t(AREA);
    size_t total = 0;
    for (;;) {
        const int32_t r = vek::ZipInflate(s);
        const size_t n = size_t(s->outputPos - area);
        // The bytes are taken after every call, whatever it returned, because the last area is
        // usually only partly filled. After a failure `keep` may therefore hold partial output
        // although the result is 0.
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
    vek::ZipInflateFree(s);
    return total;
}

size_t InflateZlib(const std::vector<uint8_t>& stream, std::vector<uint8_t>* keep, bool check = true) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return 0;
    // Must follow inflateInit, as it changes a setting in the state made there.
    if (!check) inflateValidate(&z, 0);
    static uint8_t area[AREA];
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    size_t total = 0;
    int r = Z_OK;
    // Each pass offers an empty area, so n is just what that call produced: 20000 bytes arrive as
    // 8192, 8192 and 3616. A truncated stream ends the loop too, since inflate stops returning
    // Z_OK once it can make no progress.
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

#if VEK_BENCH_HAVE_DEFLATE
// Passing `actual` lets the output be shorter than `out`; without it libdeflate demands an exact
// fit.
size_t InflateLibdeflate(libdeflate_decompressor* d, const std::vector<uint8_t>& stream, std::vector<uint8_t>& out) {
    size_t actual = 0;
    if (libdeflate_zlib_decompress(d, stream.data(), stream.size(), out.data(), out.size(), &actual) !=
        LIBDEFLATE_SUCCESS)
        return 0;
    return actual;
}
#endif

int RunInflate(const std::vector<std::string>& files) {
    Ratios ratios{"inflate", {}};
    ratios.Declare("zlib-nocheck");
    ratios.Declare("zlib");
#if VEK_BENCH_HAVE_DEFLATE
    ratios.Declare("libdeflate");
    libdeflate_decompressor* ld = libdeflate_alloc_decompressor();
#else
    std::printf("libdeflate: skipped (its sources were absent when this was built)\n");
#endif
    std::printf("%-24s %10s %10s %10s %10s %10s %8s %8s %8s\n", "file", "out bytes", "ours MB/s", "zlib-nochk",
                "zlib MB/s", "ldfl MB/s", "vs zl-nc", "vs zlib", "vs ldfl");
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
        // Runs with the Adler-32 check on, so a stream with a wrong checksum gives 0 and is never
        // timed.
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
        // The order must match `peers` below, where peers[i - 1] names the subject timed in t[i].
        std::vector<std::function<void()>> subjects = {
            [&] { InflateOurs(idat, nullptr); },
            [&] { InflateZlib(idat, nullptr, false); },
            [&] { InflateZlib(idat, nullptr); },
        };
#if VEK_BENCH_HAVE_DEFLATE
        // libdeflate needs room for the entire output up front; the size found by zlib supplies
        // it.
        std::vector<uint8_t> whole(size);
        subjects.push_back([&] { InflateLibdeflate(ld, idat, whole); });
#endif
        const std::vector<double> t = MedianSeconds(subjects);
        const std::string name = Leaf(path);
        const char* peers[] = {"zlib-nocheck", "zlib", "libdeflate"};
        std::printf("%-24s %10zu %10.1f", name.c_str(), size, MBps(size, t[0]));
        // Always prints three peer columns, with a dash for libdeflate when it was not built, so
        // that the ratios after them stay under their headings.
        for (size_t i = 1; i < 4; i++) {
            if (i < t.size()) std::printf(" %10.1f", MBps(size, t[i]));
            else std::printf(" %10s", "-");
        }
        for (size_t i = 1; i < t.size(); i++) {
            // Peer time over ours: 3 ms against our 2 ms prints 1.50, so above 1 ours is faster.
            std::printf(" %8.2f", t[i] / t[0]);
            ratios.Add(peers[i - 1], t[i] / t[0]);
            CsvRow("inflate", name, peers[i - 1], {MBps(size, t[0]), MBps(size, t[i]), t[i] / t[0], size, size, ""});
        }
        std::printf("\n");
    }
#if VEK_BENCH_HAVE_DEFLATE
    libdeflate_free_decompressor(ld);
#endif
    ratios.Print();
    return failures ? 1 : 0;
}

// RunInflate is local to this file, so the program reaches it through this object.
const Registrar registrar("inflate", RunInflate);

}  // namespace
}  // namespace bench
