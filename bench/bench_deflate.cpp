// vekpng-bench deflate FILE.png...
// Times our compressor beside zlib and libdeflate on each file's rows as the
// page writer hands them over: decoded by libpng with alpha stripped and no
// expansion, each behind a filter byte 0. zlib runs at level 6 and at its
// size-matched level, the fastest whose output is no larger than ours (at
// least the same work asked of both; see ChooseSizeMatchedLevel), libdeflate
// at level 6. Ours and zlib take the rows one at a time
// into 8192-byte output areas; libdeflate compresses the whole buffer at
// once. Figures are MB/s of input, medians of interleaved rounds, and
// compressed sizes.
#if VEK_BENCH_HAVE_DEFLATE
#include <libdeflate.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#if VEK_BENCH_HAVE_PNG
#include "support/libpng_rows.h"
#endif
#include "zip/deflate_state.h"
#include "zip/zip.h"

namespace bench {
namespace {

// Each file is handled in a fixed order: its rows are laid out in one buffer, compressed once by
// our engine, and inflated again by zlib as proof. Our compressed size then picks the zlib level
// to compare with, and only after that are the compressors timed on the same buffer. The
// compressors report a size, with 0 meaning failure, and a file that fails before timing is
// counted and skipped while the rest go on.
constexpr size_t AREA = 8192;

// The size of bytes is a multiple of rowSize, since the compressors step through it by rowSize. An
// image with 300 bytes a row and 3 rows has rowSize 301 and 903 bytes, its rows starting at 0, 301
// and 602.
struct Rows {
    std::vector<uint8_t> bytes;  // all rows, each with its filter byte
    size_t rowSize = 0;          // filter byte included
};

// Everything below needs the rows that libpng decodes.
#if VEK_BENCH_HAVE_PNG
bool DecodeRows(const std::string& path, Rows* rows) {
    std::vector<uint8_t> file;
    vek_test_support::LibpngImage image;
    if (!ReadFile(path, file) || !vek_test_support::ReadWithLibpng(file, {}, image).empty() || image.height == 0)
        return false;
    rows->rowSize = image.rowBytes + 1;
    // Zero-filling the buffer writes the filter bytes: the copy below starts one byte into each
    // row and leaves the first at 0.
    rows->bytes.assign(image.height * rows->rowSize, 0);
    for (size_t y = 0; y < image.height; y++)
        std::copy_n(image.rows.data() + y * image.rowBytes, image.rowBytes, rows->bytes.data() + y * rows->rowSize + 1);
    return true;
}

// Our engine, driven as the page writer drives it; the compressed size, or 0.
size_t CompressOurs(const Rows& rows, std::vector<uint8_t>* keep) {
    vek::ZipDeflateState* s = vek::ZipDeflateCreate();
    if (!s) return 0;
    static uint8_t area[AREA];
    auto reset = [&] {
        s->outputPos = area;
        s->outputFree = int32_t(AREA);
        s->outputSize = int32_t(AREA);
    };
    reset();
    size_t total = 0;
    // Bytes must be copied out before reset, which points the engine back at the start of the same
    // area.
    auto drain = [&](size_t n) {
        if (keep) keep->insert(keep->end(), area, area + n);
        total += n;
        reset();
    };
    bool ok = true;
    for (size_t offset = 0; ok && offset < rows.bytes.size(); offset += rows.rowSize) {
        s->inputPos = rows.bytes.data() + offset;
        s->inputCount = int32_t(rows.rowSize);
        // One row may fill the area several times, so the engine is called again until it asks for
        // input. Only then may inputPos move to the next row; any code other than these two ends
        // the run as a failure.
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
    // Calling with no input left tells the engine to finish. Full areas are still drained, and the
    // last, partly filled one is measured by outputPos: 20000 bytes come out as two drains of 8192
    // and one of 3616.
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
    vek::ZipDeflateFree(s);
    return ok ? total : 0;
}

size_t CompressZlib(const Rows& rows, int level) {
    z_stream z{};
    if (deflateInit(&z, level) != Z_OK) return 0;
    static uint8_t area[AREA];
    size_t total = 0;
    z.next_out = area;
    z.avail_out = uInt(AREA);
    // Feeds one row, or with Z_FINISH ends the stream. Output is counted only when the area is
    // full or the stream ends, so a partly filled area carries over from row to row. Without a
    // flush the loop runs until the row is consumed; with Z_FINISH, Z_OK means more output is
    // pending and deflate must be called again.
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

#if VEK_BENCH_HAVE_DEFLATE
// Returns 0 when the result does not fit in `out`, so the caller sizes it with
// libdeflate_zlib_compress_bound.
size_t CompressLibdeflate(libdeflate_compressor* c, const Rows& rows, std::vector<uint8_t>& out) {
    return libdeflate_zlib_compress(c, rows.bytes.data(), rows.bytes.size(), out.data(), out.size());
}
#endif

bool InflatesTo(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& expected) {
    // The spare byte lets a stream that yields one byte too many show up as a size mismatch.
    std::vector<uint8_t> out(expected.size() + 1);
    uLongf size = uLongf(out.size());
    return uncompress(out.data(), &size, stream.data(), uLong(stream.size())) == Z_OK && size == expected.size() &&
           std::equal(expected.begin(), expected.end(), out.begin());
}

int RunDeflate(const std::vector<std::string>& files) {
    Ratios speed{"deflate", {}};
    speed.Declare("zlib-sizematched");
    speed.Declare("zlib-6");
    GeoMean size;
#if VEK_BENCH_HAVE_DEFLATE
    speed.Declare("libdeflate-6");
    // One compressor serves all files, so its allocation is not part of the timed work.
    libdeflate_compressor* ld = libdeflate_alloc_compressor(6);
#else
    std::printf("libdeflate: skipped (its sources were absent when this was built)\n");
#endif
    std::printf("%-24s %9s | %8s %9s | %8s %9s | %-8s %8s %9s | %8s %9s\n", "file", "in bytes", "ours", "bytes",
                "zlib-6", "bytes", "matched", "MB/s", "bytes", "ldfl-6", "bytes");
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
        // The trial runs at different levels happen here, outside the timing.
        const int level = SizeMatchedLevel(ours, [&](int l) { return CompressZlib(rows, l); });
        const std::string matched = "zlib-" + std::to_string(level);
        const size_t zlib6 = CompressZlib(rows, 6);
        const size_t zlibMatched = CompressZlib(rows, level);
        // The order fixes the meaning of the times below: t[0] is ours, t[1] zlib at level 6, t[2]
        // the matched level, and t[3] libdeflate, present only when it was built.
        std::vector<std::function<void()>> subjects = {
            [&] { CompressOurs(rows, nullptr); },
            [&] { CompressZlib(rows, 6); },
            [&] { CompressZlib(rows, level); },
        };
        size_t ld6 = 0;
#if VEK_BENCH_HAVE_DEFLATE
        std::vector<uint8_t> whole(libdeflate_zlib_compress_bound(ld, rows.bytes.size()));
        ld6 = CompressLibdeflate(ld, rows, whole);
        subjects.push_back([&] { CompressLibdeflate(ld, rows, whole); });
#endif
        const std::vector<double> t = MedianSeconds(subjects);
        const size_t n = rows.bytes.size();
        const std::string name = Leaf(path);
        std::printf("%-24s %9zu | %8.1f %9zu | %8.1f %9zu | %-8s %8.1f %9zu", name.c_str(), n, MBps(n, t[0]), ours,
                    MBps(n, t[1]), zlib6, matched.c_str(), MBps(n, t[2]), zlibMatched);
        if (t.size() > 3) std::printf(" | %8.1f %9zu", MBps(n, t[3]), ld6);
        std::printf("\n");
        auto add = [&](const std::string& peer, double seconds, size_t bytes, const std::string& note) {
            // A ratio above 1 means ours is faster: 10 ms against a peer's 25 ms gives 2.5.
            speed.Add(peer, seconds / t[0]);
            CsvRow("deflate", name, peer, {MBps(n, t[0]), MBps(n, seconds), seconds / t[0], ours, bytes, note});
        };
        add("zlib-sizematched", t[2], zlibMatched, matched + (zlibMatched > ours ? NO_LEVEL_AS_SMALL : ""));
        add("zlib-6", t[1], zlib6, "");
        if (t.size() > 3) add("libdeflate-6", t[3], ld6, "");
        // Here a value below 1 means our output is the smaller one.
        size.Add(double(ours) / double(zlib6));
    }
#if VEK_BENCH_HAVE_DEFLATE
    libdeflate_free_compressor(ld);
#endif
    speed.Print();
    std::printf("deflate size vs zlib-6: %.3f\n", size.Value());
    return failures ? 1 : 0;
}
#else
// Has the same signature as the full command so that the registration below serves both builds,
// and returns 0 because a skipped run is not a failure.
int RunDeflate(const std::vector<std::string>&) {
    std::printf("deflate: skipped, libpng (which gives the rows) was absent when this was built\n");
    return 0;
}
#endif

const Registrar registrar("deflate", RunDeflate);

}  // namespace
}  // namespace bench
