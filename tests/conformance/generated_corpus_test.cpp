// The corpus of the project's own (generate_corpus.py, written at build
// time) through the loaded driver, held to one table of expectations on both
// builds (generated_corpus_expected.txt). Natively every line of the table
// is also held to libpng reading the same bytes with the driver's
// conversions, and the driver's rows to libpng's rows wherever libpng has
// them, so the table the Windows build reads cannot drift from libpng.
//
// Where the driver's result is not libpng's, kDifferences below says why;
// a difference it does not explain fails the test, and so does an entry that
// no longer explains any file.
//
// After the generator or the reader changed, the native build writes the
// table anew from libpng and the driver:
//   VEK_WRITE_CORPUS_TABLE=tests/conformance/generated_corpus_expected.txt
//     build/native/bin/conformance_tests --gtest_filter=GeneratedCorpus.*
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "conformance/conformance_support.h"
#if VEK_TEST_HAVE_LIBPNG
#include "conformance/libpng_reader.h"
#endif

namespace conformance {
namespace {

// Where the driver reads differently from libpng, by file name prefix.
struct Difference {
    const char* prefix;
    const char* why;
};

constexpr Difference kDifferences[] = {
    // Looser: files libpng refuses that the driver reads.
    {"bad-iend-missing", "IEND is never looked for: reading stops after the last row"},
    {"cut-g8-at-iend", "IEND is never looked for: reading stops after the last row"},
    {"cut-g8-at-idat-crc", "the rows are complete before the cut: the IDAT CRC and IEND are never read"},
    {"cut-g8-at-adler", "the rows are complete before the cut: the Adler-32 is never read"},
    {"bad-zlib-adler", "the Adler-32 of the compressed stream is never verified"},
    {"bad-ihdr-rgb-depth", "colour types 2, 4 and 6 at depths 1 and 4 pass the header read (rows as stored)"},
    {"bad-ihdr-gray-alpha-depth4", "colour types 2, 4 and 6 at depths 1 and 4 pass the header read (rows as stored)"},
    {"bad-ihdr-rgb-alpha-depth4", "colour types 2, 4 and 6 at depths 1 and 4 pass the header read (rows as stored)"},
    {"bad-ihdr-height0", "a height of 0 is an empty page: no rows, the first read gives -4522"},
    {"bad-plte-missing", "a palette image without PLTE gives its indices, with no ColorMap"},
    {"bad-plte-after-idat", "a PLTE after the image data is never reached: indices, with no ColorMap"},
    {"bad-plte-twice", "of several PLTE chunks the last one counts"},
    {"bad-plte-long", "a PLTE with more entries than the depth can index is kept whole (libpng cuts it)"},
    {"bad-critical-unknown", "an unknown critical chunk is skipped like every chunk the reader does not use"},
    {"bad-zlib-window64k", "a window size above 32768 in the zlib header is not refused"},
    // Both fail, with other rows delivered.
    {"cut-", "libpng decodes an IDAT chunk only once it has all of it, the driver every byte there is: "
             "either may have more complete rows when the data ends inside a chunk"},
};

const Difference* DifferenceFor(const std::string& file) {
    for (const Difference& d : kDifferences)
        if (file.compare(0, std::strlen(d.prefix), d.prefix) == 0) return &d;
    return nullptr;
}

// What one reader made of one file: rows are those delivered complete.
struct Outcome {
    int32_t code = 0;  // the driver's code; libpng: 0 or -1
    uint32_t rows = 0;
    uint32_t crc = 0;  // CRC-32 of those rows
    std::string tags = "-";
};

struct Line {
    std::string file;
    uint32_t fileCrc = 0;
    Outcome libpng;
    Outcome driver;
};

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08" PRIx32, v);
    return text;
}

// The page's tags in short: WxH/bits/samples/photometric, then /pal with the
// ColorMap's entries and its CRC-32, /res with the resolution.
std::string TagsText(const vekhost::PageFormat& f) {
    std::ostringstream out;
    out << f.width << "x" << f.height << "/" << f.bitsPerSample << "/" << f.samplesPerPixel << "/" << f.photometric;
    if (f.colorMapEntries > 0 || !f.palette.empty()) {
        std::vector<uint8_t> values;
        for (const auto& entry : f.palette)
            for (uint16_t v : entry) values.insert(values.end(), {uint8_t(v), uint8_t(v >> 8)});
        out << "/pal" << f.colorMapEntries << "-" << Hex(Crc32(values.data(), values.size()));
    }
    if (f.hasResolution)
        out << "/res" << f.xResolution[0] << ":" << f.xResolution[1] << "," << f.yResolution[0] << ":"
            << f.yResolution[1];
    return out.str();
}

Outcome ReadWithTheDriver(const std::string& path, std::vector<uint8_t>& rows) {
    vekhost::PageFormat format;
    Outcome o;
    o.code = DecodeWithDriver(path, nullptr, format, rows);
    const uint64_t rowBytes = vekhost::RowBytes(format);
    if (format.bitsPerSample != 0) o.tags = TagsText(format);
    o.rows = rowBytes ? uint32_t(rows.size() / rowBytes) : 0;
    o.crc = Crc32(rows.data(), rows.size());
    return o;
}

bool SameRows(const Outcome& a, const Outcome& b) { return a.rows == b.rows && a.crc == b.crc; }

// The driver reads the file as libpng does: both read it, or both refuse it,
// with the same rows delivered and the same tags.
bool ReadsAsLibpng(const Line& line) {
    return (line.driver.code == 0) == (line.libpng.code == 0) && SameRows(line.driver, line.libpng) &&
           line.driver.tags == line.libpng.tags;
}

// The driver's rows and tags are written "=" when they are libpng's.
std::string TableText(const Line& l) {
    std::ostringstream out;
    out << l.file << " " << Hex(l.fileCrc) << "  " << (l.libpng.code == 0 ? "ok" : "error") << " " << l.libpng.rows
        << " " << Hex(l.libpng.crc) << " " << l.libpng.tags << "  " << l.driver.code;
    if (SameRows(l.driver, l.libpng) && l.driver.tags == l.libpng.tags)
        out << " =";
    else
        out << " " << l.driver.rows << " " << Hex(l.driver.crc) << " " << l.driver.tags;
    return out.str();
}

bool ParseTable(const std::string& path, std::map<std::string, Line>& table, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        number++;
        if (text.empty() || text[0] == '#') continue;
        std::istringstream fields(text);
        Line l;
        std::string fileCrc, verdict, libpngCrc, driverRows, driverCrc;
        bool ok = bool(fields >> l.file >> fileCrc >> verdict >> l.libpng.rows >> libpngCrc >> l.libpng.tags >>
                       l.driver.code >> driverRows) &&
                  (verdict == "ok" || verdict == "error");
        l.fileCrc = uint32_t(std::strtoul(fileCrc.c_str(), nullptr, 16));
        l.libpng.code = verdict == "ok" ? 0 : -1;
        l.libpng.crc = uint32_t(std::strtoul(libpngCrc.c_str(), nullptr, 16));
        if (ok && driverRows == "=") {
            l.driver.rows = l.libpng.rows;
            l.driver.crc = l.libpng.crc;
            l.driver.tags = l.libpng.tags;
        } else if (ok && (fields >> driverCrc >> l.driver.tags)) {
            l.driver.rows = uint32_t(std::strtoul(driverRows.c_str(), nullptr, 10));
            l.driver.crc = uint32_t(std::strtoul(driverCrc.c_str(), nullptr, 16));
        } else {
            ok = false;
        }
        if (!ok) {
            error = path + ":" + std::to_string(number) + ": not a table line";
            return false;
        }
        table[l.file] = l;
    }
    return true;
}

constexpr const char* kTableHeader =
    "# Expected results of the generated corpus (tests/conformance/generate_corpus.py),\n"
    "# one file a line:\n"
    "#   file file-crc  libpng rows rows-crc tags  driver-code rows rows-crc tags\n"
    "# (\"=\" for the driver's rows, rows-crc and tags when they are libpng's).\n"
    "# libpng: \"ok\", or \"error\" with the rows it completed before it stopped (none\n"
    "# of an interlaced image), after the driver's conversions, and the page tags\n"
    "# its header calls for. The driver: its code (0: every row came, and the read\n"
    "# after the last gave -4522), the rows it delivered complete, and its page\n"
    "# tags. Tags: WxH/bits/samples/photometric, /pal entries-crc, /res x,y; \"-\"\n"
    "# when page open failed or libpng stopped in the header. Written by the native\n"
    "# conformance test (VEK_WRITE_CORPUS_TABLE=PATH), which holds every line to\n"
    "# libpng and to the driver on each run; the Windows build reads it.\n";

std::vector<std::string> CorpusFileNames() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(VEK_GENERATED_CORPUS_DIR, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

#if VEK_TEST_HAVE_LIBPNG
// libpng's outcome; its tags are those the driver should give for what
// libpng found in the header ("-" when libpng stopped before it).
Outcome ReadWithLibpngOutcome(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& rows) {
    ReferenceImage ref;
    Outcome o;
    o.code = ReadWithLibpng(bytes, ref).empty() ? 0 : -1;
    o.rows = ref.rowsDone;
    o.crc = Crc32(ref.rows.data(), ref.rows.size());
    rows = ref.rows;
    if (ref.width == 0) return o;
    vekhost::PageFormat f;
    const ExpectedTags expected = TagsFor(ref);
    f.width = ref.width;
    f.height = ref.height;
    f.bitsPerSample = uint32_t(ref.deliveredBitDepth);
    f.samplesPerPixel = expected.samplesPerPixel;
    f.photometric = expected.photometric;
    for (const auto& entry : ref.palette) f.palette.push_back({uint16_t(entry[0] * 257u), uint16_t(entry[1] * 257u),
                                                               uint16_t(entry[2] * 257u)});
    f.colorMapEntries = uint32_t(ref.palette.size());
    ExpectedResolution(ref, f.hasResolution, f.xResolution[0], f.yResolution[0]);
    o.tags = TagsText(f);
    return o;
}
#endif

TEST(GeneratedCorpus, EveryFileReadsAsTheTableSays) {
    ASSERT_NE(Driver(), nullptr);
    const std::vector<std::string> files = CorpusFileNames();
    ASSERT_FALSE(files.empty()) << "no generated corpus in " << VEK_GENERATED_CORPUS_DIR;
    const char* writeTo = nullptr;
#if VEK_TEST_HAVE_LIBPNG
    writeTo = std::getenv("VEK_WRITE_CORPUS_TABLE");
    if (writeTo && !*writeTo) writeTo = nullptr;
#endif
    std::map<std::string, Line> table;
    std::string error;
    if (!writeTo) {
        ASSERT_TRUE(ParseTable(VEK_GENERATED_CORPUS_TABLE, table, error)) << error;
    }

    std::vector<std::string> faults;  // one line each, reported together
    std::vector<Line> lines;
    for (const std::string& file : files) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(ReadFileBytes(std::string(VEK_GENERATED_CORPUS_DIR) + "/" + file, bytes)) << file;
        Line line;
        line.file = file;
        line.fileCrc = Crc32(bytes.data(), bytes.size());
        std::vector<uint8_t> driverRows;
        line.driver = ReadWithTheDriver(std::string(VEK_GENERATED_CORPUS_DIR) + "/" + file, driverRows);

        const auto expected = table.find(file);
        if (!writeTo && expected == table.end()) {
            faults.push_back(file + ": not in the table (the generator makes it)");
            continue;
        }
#if VEK_TEST_HAVE_LIBPNG
        std::vector<uint8_t> libpngRows;
        line.libpng = ReadWithLibpngOutcome(bytes, libpngRows);
        // Wherever both delivered a row, it is libpng's row.
        const size_t common = std::min(driverRows.size(), libpngRows.size());
        if (!std::equal(driverRows.begin(), driverRows.begin() + long(common), libpngRows.begin()))
            faults.push_back(file + ": rows differ from libpng's");
#else
        if (expected != table.end()) line.libpng = expected->second.libpng;
#endif
        if (!writeTo && TableText(line) != TableText(expected->second))
            faults.push_back("got      " + TableText(line) + "\n  expected " + TableText(expected->second));
        if (expected != table.end()) table.erase(expected);
        lines.push_back(line);
    }
    for (const auto& left : table) faults.push_back(left.first + ": in the table, but the generator no longer makes it");

    // Every difference from libpng is explained, and every explanation is used.
    std::map<const Difference*, int> used;
    int same = 0, sameValid = 0;
    std::ostringstream differing;
    for (const Line& line : lines) {
        const Difference* d = DifferenceFor(line.file);
        if (ReadsAsLibpng(line)) {
            same++;
            sameValid += line.libpng.code == 0;
            continue;
        }
        if (!d) {
            faults.push_back(line.file + ": reads unlike libpng and no entry of kDifferences says why");
            continue;
        }
        used[d]++;
        differing << "  " << line.file << " (libpng " << (line.libpng.code == 0 ? "ok" : "error") << ", "
                  << line.libpng.rows << " rows; driver " << line.driver.code << ", " << line.driver.rows
                  << " rows): " << d->why << "\n";
    }
    for (const Difference& d : kDifferences)
        if (!used.count(&d)) faults.push_back(std::string("kDifferences entry \"") + d.prefix + "\" explains no file");

    std::printf("generated corpus: %zu files; %d read as libpng does (%d valid files read, %d refused as libpng "
                "refuses them), %zu differ:\n%s",
                lines.size(), same, sameValid, same - sameValid, lines.size() - size_t(same), differing.str().c_str());
    if (writeTo) {
        std::ofstream out(writeTo, std::ios::trunc);
        out << kTableHeader;
        for (const Line& line : lines) out << TableText(line) << "\n";
        ASSERT_TRUE(out.good()) << "cannot write " << writeTo;
        std::printf("table written to %s\n", writeTo);
    }
    if (!faults.empty()) {
        std::ostringstream all;
        for (size_t i = 0; i < faults.size() && i < 40; i++) all << faults[i] << "\n";
        if (faults.size() > 40) all << "... and " << faults.size() - 40 << " more\n";
        ADD_FAILURE() << faults.size() << " faults:\n" << all.str();
    }
}

}  // namespace
}  // namespace conformance
