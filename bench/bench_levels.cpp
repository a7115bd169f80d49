// vekpng-bench deflate-levels [--rows=libpng|none] [--rounds=N] [--detail] [--dump=DIR]
//                             [--ours=L,..] [--libpng=L,..] [--libdeflate=L,..] FILE.png...
// The compressor's levels beside the peers' on the same rows: each file's
// rows decoded by libpng (alpha stripped, no expansion), then either
// filtered as libpng filters them by default (its adaptive choice for 8-bit
// gray and colour, none for palette and sub-byte images; taken from the
// IDAT of a file libpng writes) or each behind a filter byte 0.
//
// Subjects: ours at levels 0-12, driven as the page writer drives the
// engine (row by row into 8192-byte areas); libpng's compression, that is
// zlib as libpng sets it up for those rows (its strategy, window and memory
// level), at levels 1-9, row by row; libdeflate at 1-12 on the whole buffer,
// zlib format. Every subject runs in interleaved rounds per file (ours,
// libpng, libdeflate, ours, ...) and the median is kept.
//
// --detail adds per-file figures; --dump writes each file's rows to
// DIR/NAME.rows, for profiling one subject on its own.
//
// Prints one line per subject and level,
//   levels SUBJECT LEVEL: X MB/s, N bytes
// (MB/s of input rows over the corpus, N the total output), then per peer
// `levels dominated: PEER n/m`, where a peer level counts as dominated when
// one of our levels is no larger (geomean of per-file size ratios at most 1)
// and at least as fast, and the levels that dominate it.
#if VEK_BENCH_HAVE_DEFLATE
#include <libdeflate.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench_levels.h"
#include "bench_subjects.h"
#include "bench_util.h"
#if VEK_BENCH_HAVE_PNG
#include <png.h>

#include "support/libpng_rows.h"
#endif
#include "zip/deflate_state.h"
#include "zip/zip.h"

namespace bench {
namespace {

constexpr size_t AREA = 8192;

struct Rows {
    std::vector<uint8_t> bytes;  // every row behind its filter byte
    size_t rowSize = 0;
    bool filtered = false;       // libpng's filters, with its strategy
};

#if VEK_BENCH_HAVE_PNG
bool LoadRows(const std::string& path, bool libpngFilters, Rows* rows) {
    std::vector<uint8_t> file;
    vek_test_support::LibpngImage image;
    if (!ReadFile(path, file) || !vek_test_support::ReadWithLibpng(file, {}, image).empty() || image.height == 0)
        return false;
    rows->rowSize = image.rowBytes + 1;
    rows->bytes.assign(image.height * rows->rowSize, 0);
    for (size_t y = 0; y < image.height; y++)
        std::copy_n(image.rows.data() + y * image.rowBytes, image.rowBytes, rows->bytes.data() + y * rows->rowSize + 1);
    if (!libpngFilters) return true;
    PngLayout layout;
    layout.width = image.width;
    layout.height = image.height;
    layout.bitDepth = image.bitDepth;
    layout.colorType = image.colorType & ~PNG_COLOR_MASK_ALPHA;
    layout.adaptiveFilters = true;
    std::vector<uint8_t> png;
    if (layout.bitDepth > 8 || !EncodeLibpng(layout, nullptr, image.rows, png)) return false;
    const std::vector<uint8_t> idat = ExtractIdat(png);
    std::vector<uint8_t> filtered(rows->bytes.size());
    uLongf size = uLongf(filtered.size());
    if (uncompress(filtered.data(), &size, idat.data(), uLong(idat.size())) != Z_OK || size != filtered.size())
        return false;
    rows->bytes = std::move(filtered);
    // libpng filters 8-bit gray and colour adaptively, and then asks zlib
    // for its filtered strategy.
    rows->filtered = layout.colorType != PNG_COLOR_TYPE_PALETTE && layout.bitDepth >= 8;
    return true;
}

// Our engine, driven as the page writer drives it; the compressed size, or 0.
size_t CompressOurs(const Rows& rows, int level, std::vector<uint8_t>* keep) {
    vek::ZipStream* stream = vek::ZipStreamCreate(vek::ZipStreamKind::Deflate, 0);
    if (!stream) return 0;
    if (vek::ZipDeflateSetLevel(stream, level) != vek::ZIP_OK) {
        vek::ZipStreamFree(stream);
        return 0;
    }
    static uint8_t area[AREA];
    size_t total = 0;
    auto drain = [&](size_t n) {
        if (keep) keep->insert(keep->end(), area, area + n);
        total += n;
        vek::ZipSetOutput(stream, area, int32_t(AREA));
    };
    vek::ZipSetOutput(stream, area, int32_t(AREA));
    bool ok = true;
    for (size_t offset = 0; ok && offset < rows.bytes.size(); offset += rows.rowSize) {
        vek::ZipSetInput(stream, rows.bytes.data() + offset, int32_t(rows.rowSize));
        for (;;) {
            const vek::ZipResult r = vek::ZipCompressStream(stream);
            if (r == vek::ZIP_NEED_INPUT) break;
            if (r != vek::ZIP_OUTPUT_FULL) {
                ok = false;
                break;
            }
            drain(AREA);
        }
    }
    vek::ZipSetInput(stream, nullptr, 0);
    while (ok) {
        const vek::ZipResult r = vek::ZipCompressStream(stream);
        if (r == vek::ZIP_OUTPUT_FULL) {
            drain(AREA);
            continue;
        }
        ok = r == vek::ZIP_STREAM_END;
        if (ok) drain(size_t(vek::ZipOutputUsed(stream)));
        break;
    }
    vek::ZipStreamFree(stream);
    return ok ? total : 0;
}

// zlib as libpng sets it up for these rows, row by row.
size_t CompressLibpng(const Rows& rows, int level) {
    z_stream z{};
    const int strategy = rows.filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY;
    if (deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy) != Z_OK) return 0;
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

bool InflatesTo(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& expected) {
    std::vector<uint8_t> out(expected.size() + 1);
    uLongf size = uLongf(out.size());
    return uncompress(out.data(), &size, stream.data(), uLong(stream.size())) == Z_OK && size == expected.size() &&
           std::equal(expected.begin(), expected.end(), out.begin());
}

int RunLevels(const std::vector<std::string>& args) {
    bool libpngFilters = true;
    bool detail = false;
    std::string dump;
    LevelChoice levels;
    std::vector<std::string> files;
    for (const std::string& a : args) {
        if (a == "--rows=none") libpngFilters = false;
        else if (a == "--rows=libpng") libpngFilters = true;
        else if (a == "--detail") detail = true;
        else if (a.rfind("--dump=", 0) == 0) dump = a.substr(7);
        else if (!TakeLevelOption(a, &levels)) files.push_back(a);
    }
    const std::vector<int>& ours = levels.ours;
    const int rounds = levels.rounds;
    Rows rows;  // the file being measured
    std::vector<LevelSubject> subjects;
    for (int level : ours)
        subjects.emplace_back("ours", level, [level, &rows] { return CompressOurs(rows, level, nullptr); });
    for (int level : levels.libpng)
        subjects.emplace_back("libpng", level, [level, &rows] { return CompressLibpng(rows, level); });
#if VEK_BENCH_HAVE_DEFLATE
    std::vector<libdeflate_compressor*> compressors;
    std::vector<uint8_t> whole;
    for (int level : levels.libdeflate) {
        libdeflate_compressor* c = libdeflate_alloc_compressor(level);
        if (!c) continue;
        compressors.push_back(c);
        subjects.emplace_back("libdeflate", level, [c, &whole, &rows] {
            whole.resize(libdeflate_zlib_compress_bound(c, rows.bytes.size()));
            return libdeflate_zlib_compress(c, rows.bytes.data(), rows.bytes.size(), whole.data(), whole.size());
        });
    }
#else
    std::printf("libdeflate: skipped (its sources were absent when this was built)\n");
#endif
    size_t inputTotal = 0;
    int failures = 0;
    std::printf("rows: %s\n", libpngFilters ? "libpng's default filters" : "filter none");
    for (const std::string& path : files) {
        rows = Rows();
        if (!LoadRows(path, libpngFilters, &rows)) {
            std::fprintf(stderr, "%s: cannot load its rows\n", path.c_str());
            failures++;
            continue;
        }
        if (!dump.empty()) {
            FILE* f = std::fopen((dump + "/" + Leaf(path) + ".rows").c_str(), "wb");
            if (f) {
                std::fwrite(rows.bytes.data(), 1, rows.bytes.size(), f);
                std::fclose(f);
            }
        }
        for (int level : ours) {
            std::vector<uint8_t> stream;
            if (!CompressOurs(rows, level, &stream) || !InflatesTo(stream, rows.bytes)) {
                std::fprintf(stderr, "%s: our level %d does not inflate to the rows\n", path.c_str(), level);
                failures++;
            }
        }
        std::vector<double> medians;
        TimeLevelSubjects(subjects, rows.bytes.size(), rounds, &medians);
        for (size_t i = 0; i < subjects.size(); i++) {
            const double t = medians[i];
            if (detail)
                std::printf("  %-24s %s %2d: %8.1f MB/s %9zu bytes\n", Leaf(path).c_str(), subjects[i].name.c_str(),
                            subjects[i].level, MBps(rows.bytes.size(), t), size_t(subjects[i].fileBytes.back()));
            CsvRow("deflate-levels", Leaf(path), subjects[i].name + "-" + std::to_string(subjects[i].level),
                   {MBps(rows.bytes.size(), t), 0, 0, size_t(subjects[i].fileBytes.back()), 0, ""});
        }
        inputTotal += rows.bytes.size();
        std::printf("%-24s %9zu bytes of rows\n", Leaf(path).c_str(), rows.bytes.size());
        std::fflush(stdout);
    }
    PrintLevelsAndDominance(subjects, inputTotal, {"libpng", "libdeflate"});
    PrintLevelComparisons(subjects);
#if VEK_BENCH_HAVE_DEFLATE
    for (libdeflate_compressor* c : compressors) libdeflate_free_compressor(c);
#endif
    return failures ? 1 : 0;
}
#else
int RunLevels(const std::vector<std::string>&) {
    std::printf("deflate-levels: skipped, libpng (which gives the rows) was absent when this was built\n");
    return 0;
}
#endif

const Registrar registrar("deflate-levels", RunLevels);

}  // namespace
}  // namespace bench
