// vekpng-bench levels [--rounds=N] [--ours=L,..] [--libpng=L,..] [--libdeflate=L,..] FILE.png...
// Whole files written at every level beside the peers': each file's rows
// decoded by libpng (alpha stripped, no expansion), then written
//   ours        through the driver's page writer into a memory stream, with
//               the level and the adaptive row filter as write options;
//   libpng      by libpng with its default filters at png_set_compression_level;
//   libdeflate  as a zlib stream of our own adaptive-filtered rows (those of
//               our level-6 file's IDAT), in place of that file's IDAT data.
// Sizes are whole files (for libdeflate: our level-6 file with its IDAT data
// replaced), so that every subject carries the same chunks around the image
// data. Speed is MB/s of the decoded rows over the corpus; libdeflate's
// time is its compression alone (the rows come filtered).
//
// Prints one line per subject and level,
//   levels SUBJECT LEVEL: X MB/s, N bytes
// then `levels dominated: libpng n/9` and `levels dominated: libdeflate n/12`
// (a peer level is dominated when one of our levels is no larger, in the
// geomean of per-file size ratios, and at least as fast), our level 6 and 12
// beside libpng's 6 and 9, and per file our level-6 size beside the bytes
// the driver writes without options. --csv gives one row per subject and
// level: levels,total,SUBJECT-LEVEL,MB/s,0,size geomean against libpng-6,bytes,0,
#if VEK_BENCH_HAVE_DEFLATE
#include <libdeflate.h>
#endif
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_levels.h"
#include "bench_subjects.h"
#include "bench_util.h"
#include "common/memory_stream.h"
#include "common/page_session.h"
#include "support/page_write_options.h"
#if VEK_BENCH_HAVE_PNG
#include <png.h>

#include "support/libpng_rows.h"
#endif

namespace bench {
namespace {

#if VEK_BENCH_HAVE_PNG
constexpr char kStream[] = "levels.png";

// One file's image: its format for the driver, libpng's layout, the rows.
struct LevelsImage {
    vekhost::PageFormat format;
    PngLayout layout;
    std::vector<uint8_t> rows;
    std::vector<uint8_t> filtered;  // our level-6 IDAT, inflated
    size_t aroundIdat = 0;          // our level-6 file's bytes outside its IDAT data
};

bool LoadImage(const std::string& path, LevelsImage* image) {
    std::vector<uint8_t> file;
    vek_test_support::LibpngImage decoded;
    if (!ReadFile(path, file) || !vek_test_support::ReadWithLibpng(file, {}, decoded).empty() || decoded.height == 0)
        return false;
    vekhost::PageFormat& f = image->format;
    const int colorType = decoded.colorType & ~PNG_COLOR_MASK_ALPHA;
    f.width = decoded.width;
    f.height = decoded.height;
    f.bitsPerSample = uint32_t(decoded.bitDepth);
    f.samplesPerPixel = colorType == PNG_COLOR_TYPE_RGB ? 3 : 1;
    f.photometric = colorType == PNG_COLOR_TYPE_PALETTE ? 3 : colorType == PNG_COLOR_TYPE_RGB ? 2 : 1;
    for (const auto& entry : decoded.palette)
        f.palette.push_back({uint16_t(entry[0] << 8), uint16_t(entry[1] << 8), uint16_t(entry[2] << 8)});
    image->layout = LayoutOf(f);
    image->layout.adaptiveFilters = true;
    image->rows = decoded.rows;
    return image->rows.size() == decoded.rowBytes * decoded.height;
}

// Our file at `level` with adaptive filters (level -1: no options at all,
// the driver's default bytes); its size, or 0.
size_t WriteOurs(const Ours& ours, const LevelsImage& image, int level, std::vector<uint8_t>* keep = nullptr) {
    vekhost::MemoryStreamReset();
    vek_test_support::WriteOptions options;
    if (level >= 0) options = {level, VEKPNG_FILTER_ADAPTIVE};
    if (vek_test_support::WritePageWithOptions(ours.driver, kStream, &ours.io, image.format, image.rows.data(),
                                               image.rows.size(), options) != 0)
        return 0;
    const std::vector<uint8_t> file = vekhost::MemoryStreamBytes(kStream);
    if (keep) *keep = file;
    return file.size();
}

// The rows of our level-6 file, filtered as the writer filtered them.
bool TakeFilteredRows(const Ours& ours, LevelsImage* image) {
    std::vector<uint8_t> file;
    if (!WriteOurs(ours, *image, 6, &file)) return false;
    const std::vector<uint8_t> idat = ExtractIdat(file);
    const size_t rowBytes = size_t(vekhost::RowBytes(image->format));
    image->filtered.resize((rowBytes + 1) * image->format.height);
    uLongf size = uLongf(image->filtered.size());
    if (uncompress(image->filtered.data(), &size, idat.data(), uLong(idat.size())) != Z_OK ||
        size != image->filtered.size())
        return false;
    image->aroundIdat = file.size() - idat.size();
    return true;
}

int RunPngLevels(const std::vector<std::string>& args) {
    int rounds = 5;
    std::vector<int> ours, libpng = {1, 2, 3, 4, 5, 6, 7, 8, 9}, libdeflate = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (int level = 1; level <= 12; level++) ours.push_back(level);
    std::vector<std::string> files;
    for (const std::string& a : args) {
        if (a.rfind("--rounds=", 0) == 0) rounds = std::max(1, std::atoi(a.c_str() + 9));
        else if (a.rfind("--ours=", 0) == 0) ours = ParseLevels(a.substr(7));
        else if (a.rfind("--libpng=", 0) == 0) libpng = ParseLevels(a.substr(9));
        else if (a.rfind("--libdeflate=", 0) == 0) libdeflate = ParseLevels(a.substr(13));
        else files.push_back(a);
    }
    Ours driver;
    if (!LoadOurs(driver)) return 1;
    LevelsImage image;  // the file being measured
    std::vector<LevelSubject> subjects;
    for (int level : ours)
        subjects.emplace_back("ours", level, [level, &driver, &image] { return WriteOurs(driver, image, level); });
    std::vector<uint8_t> png;
    for (int level : libpng)
        subjects.emplace_back("libpng", level, [level, &image, &png] {
            PngLayout layout = image.layout;
            layout.level = level;
            return EncodeLibpng(layout, &image.format, image.rows, png) ? png.size() : 0;
        });
#if VEK_BENCH_HAVE_DEFLATE
    std::vector<libdeflate_compressor*> compressors;
    std::vector<uint8_t> whole;
    for (int level : libdeflate) {
        libdeflate_compressor* c = libdeflate_alloc_compressor(level);
        if (!c) continue;
        compressors.push_back(c);
        subjects.emplace_back("libdeflate", level, [c, &whole, &image] {
            whole.resize(libdeflate_zlib_compress_bound(c, image.filtered.size()));
            const size_t n =
                libdeflate_zlib_compress(c, image.filtered.data(), image.filtered.size(), whole.data(), whole.size());
            return n ? n + image.aroundIdat : 0;
        });
    }
#else
    std::printf("libdeflate: skipped (its sources were absent when this was built)\n");
#endif
    size_t inputTotal = 0;
    int failures = 0;
    std::vector<std::string> sizeLines;
    for (const std::string& path : files) {
        image = LevelsImage();
        if (!LoadImage(path, &image) || !TakeFilteredRows(driver, &image)) {
            std::fprintf(stderr, "%s: cannot load its rows or write them\n", path.c_str());
            failures++;
            continue;
        }
        const size_t plain = WriteOurs(driver, image, -1);
        TimeLevelSubjects(subjects, image.rows.size(), rounds);
        for (const LevelSubject& s : subjects)
            if (s.fileBytes.back() == 0) {
                std::fprintf(stderr, "%s: %s %d failed\n", path.c_str(), s.name.c_str(), s.level);
                failures++;
            }
        inputTotal += image.rows.size();
        const LevelSubject* ours6 = FindSubject(subjects, "ours", 6);
        char line[256];
        if (ours6 && plain)
            std::snprintf(line, sizeof line, "  %-24s default %9zu bytes, ours 6 %9zu bytes (%.4f)", Leaf(path).c_str(),
                          plain, size_t(ours6->fileBytes.back()), ours6->fileBytes.back() / double(plain));
        sizeLines.push_back(line);
        std::printf("%-24s %9zu bytes of rows\n", Leaf(path).c_str(), image.rows.size());
        std::fflush(stdout);
    }
    PrintLevelsAndDominance(subjects, inputTotal, {"libpng", "libdeflate"});
    const LevelSubject* png6 = FindSubject(subjects, "libpng", 6);
    for (const LevelSubject& s : subjects) {
        CsvFigures f;
        f.oursMBps = MBps(inputTotal, s.seconds);
        f.ratio = png6 ? SizeGeomean(s, *png6) : 0;
        f.oursBytes = s.bytes;
        CsvRow("levels", "total", s.name + "-" + std::to_string(s.level), f);
    }
    const LevelSubject* ours6 = FindSubject(subjects, "ours", 6);
    if (ours6 && png6)
        std::printf("levels ours 6 vs libpng 6: size geomean %.4f, %.2fx as fast\n", SizeGeomean(*ours6, *png6),
                    png6->seconds / ours6->seconds);
    const LevelSubject* ours12 = FindSubject(subjects, "ours", 12);
    const LevelSubject* png9 = FindSubject(subjects, "libpng", 9);
    if (ours12 && png9) std::printf("levels ours 12 vs libpng 9: size geomean %.4f\n", SizeGeomean(*ours12, *png9));
    std::printf("levels ours 6 beside the default bytes, per file:\n");
    for (const std::string& line : sizeLines) std::printf("%s\n", line.c_str());
#if VEK_BENCH_HAVE_DEFLATE
    for (libdeflate_compressor* c : compressors) libdeflate_free_compressor(c);
#endif
    vekhost::MemoryStreamReset();
    return failures ? 1 : 0;
}
#else
int RunPngLevels(const std::vector<std::string>&) {
    std::printf("levels: skipped, libpng (which gives the rows) was absent when this was built\n");
    return 0;
}
#endif

const Registrar registrar("levels", RunPngLevels);

}  // namespace
}  // namespace bench
