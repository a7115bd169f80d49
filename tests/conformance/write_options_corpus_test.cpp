// Files written with every compression level and row filter, from images of
// the generated corpus in every layout the writer takes: each must read back
// to the rows given. The driver reads back those at depths it delivers as
// stored (1, 4 and 8) in both builds; natively libpng reads every one, with
// every check it makes and no warning, and pngcheck passes them all.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/memory_stream.h"
#include "conformance/conformance_support.h"
#include "support/page_write_options.h"
#if VEK_TEST_HAVE_LIBPNG
#include "support/libpng_rows.h"
#endif

namespace conformance {
namespace {

// The layouts: gray, palette and colour at each depth (alpha, which the
// writer does not write, stripped from gray-alpha and RGBA sources), in a
// narrow, a wide and a one-row image.
const char* const kKinds[] = {"g1", "g2", "g4", "g8", "g16", "p1", "p2", "p4", "p8",
                              "c8", "c16", "a8", "r8", "r16"};
const char* const kSizes[] = {"01x14", "29x15", "33x01", "22x23"};

struct Source {
    std::string leaf;
    vekhost::PageFormat format;
    std::vector<uint8_t> rows;
};

bool DeliveredAsStored(uint32_t bits) { return bits == 1 || bits == 4 || bits == 8; }

// The rows the file holds, in the writer's layout: libpng's (alpha
// stripped, samples as stored) natively; the driver's where it delivers
// them as stored, on Windows.
bool LoadSource(const std::string& leaf, Source& source) {
    source.leaf = leaf;
    const std::string path = std::string(VEK_GENERATED_CORPUS_DIR) + "/" + leaf;
#if VEK_TEST_HAVE_LIBPNG
    std::vector<uint8_t> file;
    vek_test_support::LibpngImage image;
    if (!ReadFileBytes(path, file) || !vek_test_support::ReadWithLibpng(file, {}, image).empty()) return false;
    const int colorType = image.colorType & ~4;  // alpha stripped
    vekhost::PageFormat& f = source.format;
    f.width = image.width;
    f.height = image.height;
    f.bitsPerSample = uint32_t(image.bitDepth);
    f.samplesPerPixel = colorType == 2 ? 3 : 1;
    f.photometric = colorType == 3 ? 3 : colorType == 2 ? 2 : 1;
    for (const auto& e : image.palette) f.palette.push_back({uint16_t(e[0] << 8), uint16_t(e[1] << 8), uint16_t(e[2] << 8)});
    source.rows = image.rows;
    return true;
#else
    return DecodeWithDriver(path, nullptr, source.format, source.rows) == 0 &&
           DeliveredAsStored(source.format.bitsPerSample);
#endif
}

std::vector<Source> Sources() {
    std::vector<Source> sources;
    for (const char* kind : kKinds)
        for (const char* size : kSizes) {
            Source s;
            if (LoadSource(std::string("img-") + kind + "-n-" + size + ".png", s)) sources.push_back(std::move(s));
        }
    return sources;
}

// Every option pair: -1 leaves the option out (-1, -1: the default file).
std::vector<vek_test_support::WriteOptions> AllOptions() {
    std::vector<vek_test_support::WriteOptions> all;
    for (int32_t level = -1; level <= 12; ++level)
        for (int32_t filter = -1; filter <= VEKPNG_FILTER_ADAPTIVE; ++filter) all.push_back({level, filter});
    return all;
}

std::string OptionsText(const vek_test_support::WriteOptions& o) {
    return "level " + std::to_string(o.level) + " filter " + std::to_string(o.filter);
}

std::vector<uint8_t> Write(const Source& s, const vek_test_support::WriteOptions& o, const IOFns& io) {
    vekhost::MemoryStreamReset();
    const int32_t rc = vek_test_support::WritePageWithOptions(*Driver(), "written.png", &io, s.format, s.rows.data(),
                                                              s.rows.size(), o, 5);
    EXPECT_EQ(rc, 0);
    return vekhost::MemoryStreamBytes("written.png");
}

TEST(WriteOptionsCorpus, EveryLevelAndFilterReadsBackToTheRowsGiven) {
    ASSERT_NE(Driver(), nullptr);
    const std::vector<Source> sources = Sources();
    ASSERT_FALSE(sources.empty()) << "no generated corpus in " << VEK_GENERATED_CORPUS_DIR;
    const IOFns io = vekhost::MemoryStreamTable(4);
    for (const Source& s : sources)
        for (const vek_test_support::WriteOptions& o : AllOptions()) {
            SCOPED_TRACE(s.leaf + ", " + OptionsText(o));
            const std::vector<uint8_t> file = Write(s, o, io);
            if (DeliveredAsStored(s.format.bitsPerSample)) {
                vekhost::MemoryStreamPut("written.png", file);
                vekhost::PageFormat format;
                std::vector<uint8_t> rows;
                EXPECT_EQ(DecodeWithDriver("written.png", &io, format, rows), 0);
                EXPECT_TRUE(rows == s.rows) << "the driver reads other rows";
            }
#if VEK_TEST_HAVE_LIBPNG
            vek_test_support::LibpngImage image;
            EXPECT_EQ(vek_test_support::ReadWithLibpng(file, {}, image), "");
            EXPECT_TRUE(image.warnings.empty()) << image.warnings.front();
            EXPECT_TRUE(image.rows == s.rows) << "libpng reads other rows";
#endif
        }
    vekhost::MemoryStreamReset();
}

#if VEK_TEST_HAVE_LIBPNG
bool HavePngcheck() { return std::system("command -v pngcheck >/dev/null 2>&1") == 0; }

// pngcheck over every file of one source at once: it exits non-zero when
// any file fails, and -q prints only the failures.
TEST(WriteOptionsCorpus, PngcheckPassesEveryFileWritten) {
    if (!HavePngcheck()) GTEST_SKIP() << "pngcheck is not installed (scripts/install-deps installs it)";
    ASSERT_NE(Driver(), nullptr);
    const std::vector<Source> sources = Sources();
    ASSERT_FALSE(sources.empty());
    const IOFns io = vekhost::MemoryStreamTable(4);
    for (const Source& s : sources) {
        SCOPED_TRACE(s.leaf);
        std::string command = "pngcheck -q";
        std::vector<std::string> paths;
        for (const vek_test_support::WriteOptions& o : AllOptions()) {
            const std::vector<uint8_t> file = Write(s, o, io);
            paths.push_back(TempPath("L" + std::to_string(o.level) + "F" + std::to_string(o.filter) + ".png"));
            std::FILE* out = std::fopen(paths.back().c_str(), "wb");
            ASSERT_NE(out, nullptr) << paths.back();
            ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), out), file.size());
            std::fclose(out);
            command += " '" + paths.back() + "'";
        }
        EXPECT_EQ(std::system((command + " >&2").c_str()), 0) << command;
        for (const std::string& path : paths) std::remove(path.c_str());
    }
    vekhost::MemoryStreamReset();
}
#endif

}  // namespace
}  // namespace conformance
