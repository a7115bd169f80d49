// vekpng-bench [--cold] decode FILE.png...   vekpng-bench [--cold] decode-small FILE.png...
//
// Whole PNG files through the driver beside libpng, libspng and wuffs. The
// driver is the real module, loaded by name from the program's directory and
// called through its entry table, as a host calls it; its document is an
// in-memory stream, so no disk time is measured. Every subject is asked for
// the driver's rows: alpha stripped, palette indices, samples packed as in
// the file, 16-bit samples scaled to 8. Each result is checked against ours
// before anything is timed, and a peer whose output is not ours on a file is
// not timed there: it is left out of that peer's mean, and the file is named
// after the mean (wuffs, say, composes alpha where the driver drops it).
//
// The driver checks neither CRC-32 nor Adler-32 when it reads, so libpng and
// libspng run twice: as they come, and asked to skip those checks
// ("-nocheck"); the headline compares with the second. wuffs runs with its
// checksums ignored only.
//
// decode also makes an interlaced and a 16-bit form of each 8-bit gray or
// RGB file with libpng and times the driver on them beside libpng asked for
// the same rows; a form the driver refuses is reported as skipped.
//
// decode-small times the images of 32x32 pixels and smaller (PngSuite's, or
// any given), in microseconds an image: there the fixed costs of an image
// (instance, document and page, stream and tables set up) are what counts.
// Larger files and files the driver refuses (PngSuite's broken ones) are
// named and left out.
//
// With --cold both take cold samples too, each one call (see MedianSeconds),
// and print them beside the hot medians.
#include <cstring>

#include "bench_subjects.h"
#include "bench_util.h"
#include "common/driver_host.h"
#include "common/memory_stream.h"
#include "common/page_session.h"

namespace bench {
namespace {

#if VEK_BENCH_HAVE_PNG
using vek_test_support::LibpngImage;
using vek_test_support::LibpngOptions;

// libpng asked for the driver's rows; `check`: its CRC-32 and Adler-32
// checks as they come, otherwise both skipped.
LibpngOptions LibpngAsOurs(bool check) {
    LibpngOptions options;
    options.scale16 = true;
    options.ignoreCrc = !check;
    options.ignoreAdler32 = !check;
    return options;
}
#endif

// Every peer's output for one file; the subjects write into them.
struct PeerOutputs {
#if VEK_BENCH_HAVE_PNG
    LibpngImage png;
#endif
#if VEK_BENCH_HAVE_SPNG
    std::vector<uint8_t> spng;
#endif
#if VEK_BENCH_HAVE_WUFFS
    WuffsImage wuffs;
#endif
};

// A peer library and the forms it runs in, as the lines name them.
struct Family {
    const char* name;
    std::vector<std::string> forms;
};

// The decode peers that were built, headline first.
std::vector<Family> DecodePeers() {
    std::vector<Family> peers;
#if VEK_BENCH_HAVE_PNG
    peers.push_back({"libpng", {"libpng-nocheck", "libpng"}});
#endif
#if VEK_BENCH_HAVE_SPNG
    peers.push_back({"libspng", {"libspng-nocheck", "libspng"}});
#endif
#if VEK_BENCH_HAVE_WUFFS
    peers.push_back({"wuffs", {"wuffs-nocheck"}});
#endif
    return peers;
}

void SayMissingPeers() {
#if !VEK_BENCH_HAVE_PNG
    std::printf("libpng: skipped (its sources were absent when this was built)\n");
#endif
#if !VEK_BENCH_HAVE_SPNG
    std::printf("libspng: skipped (its sources were absent when this was built)\n");
#endif
#if !VEK_BENCH_HAVE_WUFFS
    std::printf("wuffs: skipped (its sources were absent when this was built)\n");
#endif
}

void Declare(Ratios& ratios) {
    for (const Family& f : DecodePeers())
        for (const std::string& form : f.forms) ratios.Declare(form);
}

// What in a file's header makes a peer's output other than the driver's
// rows, most likely: the words a line gives for it.
std::string WhyOther(const std::vector<uint8_t>& file) {
    if (file.size() < 33) return "other rows";
    const uint8_t depth = file[24], colorType = file[25];
    bool trns = false;
    for (size_t pos = 8; pos + 8 <= file.size() && !trns;) {
        const uint32_t len = (uint32_t(file[pos]) << 24) | (uint32_t(file[pos + 1]) << 16) |
                             (uint32_t(file[pos + 2]) << 8) | file[pos + 3];
        trns = std::memcmp(&file[pos + 4], "tRNS", 4) == 0;
        if (len > file.size() - pos - 8) break;
        pos += 12 + size_t(len);
    }
    if ((colorType & 4) || trns) return "alpha";
    if (depth == 16) return "16-bit samples";
    if (depth < 8) return "samples below 8 bits";
    return "other rows";
}

// One file's subjects, ours first, then each form of each peer whose output
// is our rows; `others` holds the peers that gave something else.
struct Line {
    std::vector<std::string> peers;
    std::vector<std::function<void()>> subjects;
    std::vector<Family> others;
};

Line MakeLine(const Ours& ours, const std::string& name, const std::vector<uint8_t>& file,
              vekhost::PageFormat& format, std::vector<uint8_t>& mine, PeerOutputs& out) {
    (void)file;  // with no decode peer built, only ours is timed
    (void)out;
    Line line;
    line.subjects.push_back([&] { DecodeOurs(ours.driver, ours.io, name, format, mine); });
    for (const Family& family : DecodePeers()) {
        bool same = false;
        std::vector<std::function<void()>> forms;
        const std::string f = family.name;
        (void)f;
#if VEK_BENCH_HAVE_PNG
        if (f == "libpng") {
            same = ReadWithLibpng(file, LibpngAsOurs(false), out.png).empty() && out.png.rows == mine;
            for (bool check : {false, true})
                forms.push_back([&, check] { ReadWithLibpng(file, LibpngAsOurs(check), out.png); });
        }
#endif
#if VEK_BENCH_HAVE_SPNG
        if (f == "libspng") {
            same = DecodeSpng(file, false, out.spng) && out.spng == mine;
            for (bool check : {false, true}) forms.push_back([&, check] { DecodeSpng(file, check, out.spng); });
        }
#endif
#if VEK_BENCH_HAVE_WUFFS
        if (f == "wuffs") {
            same = DecodeWuffs(file, format, out.wuffs) && out.wuffs.SameRows(mine);
            forms.push_back([&] { DecodeWuffs(file, format, out.wuffs); });
        }
#endif
        if (!same) {
            line.others.push_back(family);
            continue;
        }
        line.peers.insert(line.peers.end(), family.forms.begin(), family.forms.end());
        line.subjects.insert(line.subjects.end(), forms.begin(), forms.end());
    }
    return line;
}

// The figures of one timing of a line: per peer its speed and ratio into
// the line and `ratios`, a CSV row each. `micro`: microseconds an image,
// otherwise MB/s of rows.
void Report(const Line& line, const std::vector<double>& t, const std::string& leaf, size_t bytes, bool micro,
            Ratios& ratios) {
    if (micro) std::printf(" ours %7.2f us", t[0] * 1e6);
    else std::printf(" ours %7.1f MB/s", MBps(bytes, t[0]));
    for (size_t i = 0; i < line.peers.size(); i++) {
        const double ratio = t[i + 1] / t[0];
        if (micro) std::printf("  %s %.2f (%.2f)", line.peers[i].c_str(), t[i + 1] * 1e6, ratio);
        else std::printf("  %s %.1f (%.2f)", line.peers[i].c_str(), MBps(bytes, t[i + 1]), ratio);
        ratios.Add(line.peers[i], ratio);
        CsvRow(ratios.command, leaf, line.peers[i], {MBps(bytes, t[0]), MBps(bytes, t[i + 1]), ratio, bytes, bytes, ""});
    }
    for (const Family& f : line.others)
        for (const std::string& form : f.forms) ratios.LeaveOut(form, leaf);
}

// The notes after a line: the peers left out on this file, and why.
std::string OthersNote(const Line& line, const std::vector<uint8_t>& file) {
    std::string note;
    for (const Family& f : line.others) note += std::string("  ") + f.name + ": other output (" + WhyOther(file) + ")";
    return note;
}

// One file put into a memory stream and decoded once by the driver.
struct Input {
    std::string leaf;  // the file's name
    std::string name;  // its stream's
    std::vector<uint8_t> file;
    vekhost::PageFormat format;
    std::vector<uint8_t> mine;  // the driver's rows
    bool read = false;
    int32_t code = 0;  // the driver's, once read
};

void Prepare(const Ours& ours, const std::string& path, Input& in) {
    in.leaf = Leaf(path);
    in.name = "bench-" + in.leaf;
    in.read = ReadFile(path, in.file);
    if (!in.read) return;
    vekhost::MemoryStreamPut(in.name, in.file);
    in.code = DecodeOurs(ours.driver, ours.io, in.name, in.format, in.mine);
}

// The start of both commands: the driver loaded, the peers declared in the
// order of the lines and those missing named.
bool Start(Ours& ours, Ratios& hot, Ratios& cold) {
    if (!LoadOurs(ours)) return false;
    Declare(hot);
    Declare(cold);
    SayMissingPeers();
    return true;
}

#if VEK_BENCH_HAVE_PNG
// The interlaced and 16-bit forms of a photo (8-bit gray or RGB), made by
// libpng in memory, decoded by the driver and by libpng asked for the same
// rows (16 bits scaled to 8 by png_set_scale_16, passes put together).
// A form the driver refuses is reported as skipped.
void DecodeVariants(const Ours& ours, const std::string& path, const std::vector<uint8_t>& rows,
                    const vekhost::PageFormat& format, Ratios& ratios, int& failures) {
    if (format.photometric == 3 || format.bitsPerSample != 8) return;
    PngLayout layout{format.width, format.height, 8, format.samplesPerPixel == 3 ? 2 : 0, false, 6, true};
    std::vector<uint8_t> interlaced, deep;
    layout.interlaced = true;
    bool made = EncodeLibpng(layout, nullptr, rows, interlaced);
    layout.interlaced = false;
    layout.bitDepth = 16;
    std::vector<uint8_t> wide(rows.size() * 2);
    for (size_t i = 0; i < rows.size(); i++) wide[2 * i] = wide[2 * i + 1] = rows[i];  // v * 257
    made = made && EncodeLibpng(layout, nullptr, wide, deep);
    if (!made) {
        std::printf("%-24s libpng could not make its interlaced and 16-bit forms\n", Leaf(path).c_str());
        failures++;
        return;
    }
    const struct {
        const char* form;
        const std::vector<uint8_t>* file;
    } variants[] = {{"interlaced", &interlaced}, {"16-bit", &deep}};
    const LibpngOptions options = LibpngAsOurs(false);
    for (const auto& v : variants) {
        const std::string label = Leaf(path) + " " + v.form;
        // libpng must give back the photo's own rows, whatever the driver does.
        LibpngImage theirs;
        if (!ReadWithLibpng(*v.file, options, theirs).empty() || theirs.rows != rows) {
            std::printf("%-35s libpng does not read back the rows it was given\n", label.c_str());
            failures++;
            continue;
        }
        const std::string name = "bench-" + std::string(v.form) + "-" + Leaf(path);
        vekhost::MemoryStreamPut(name, *v.file);
        vekhost::PageFormat got;
        std::vector<uint8_t> mine;
        const int32_t code = DecodeOurs(ours.driver, ours.io, name, got, mine);
        if (code != 0) {
            std::printf("%-35s skipped: the driver refuses it (%d)\n", label.c_str(), code);
            continue;
        }
        if (mine != rows) {
            std::printf("%-35s ROWS DIFFER FROM LIBPNG\n", label.c_str());
            failures++;
            continue;
        }
        const std::vector<double> t = MedianSeconds({
            [&] { DecodeOurs(ours.driver, ours.io, name, got, mine); },
            [&] { ReadWithLibpng(*v.file, options, theirs); },
        });
        const size_t bytes = mine.size();
        std::printf("%-35s ours %7.1f MB/s  libpng-nocheck %7.1f MB/s (%.2f)\n", label.c_str(), MBps(bytes, t[0]),
                    MBps(bytes, t[1]), t[1] / t[0]);
        ratios.Add("libpng (interlaced, 16-bit)", t[1] / t[0]);
        CsvRow("decode", label, "libpng (interlaced, 16-bit)",
               {MBps(bytes, t[0]), MBps(bytes, t[1]), t[1] / t[0], bytes, bytes, "libpng-nocheck"});
    }
}
#endif

// ---- the commands ----

int Decode(const std::vector<std::string>& files) {
    const bool cold = ColdWanted();
    Ours ours;
    Ratios ratios{"decode", {}};
    Ratios coldRatios{"decode cold", {}};
    Ratios variants{"decode", {}};
    if (!Start(ours, ratios, coldRatios)) return 1;
    int failures = 0;
    std::printf("decode through the loaded driver module (entry table, in-memory stream, one row per read)\n");
    for (const std::string& path : files) {
        Input in;
        Prepare(ours, path, in);
        const std::string& leaf = in.leaf;
        const std::vector<uint8_t>& file = in.file;
        vekhost::PageFormat& format = in.format;
        std::vector<uint8_t>& mine = in.mine;
        if (!in.read || in.code != 0) {
            std::printf("%-24s %s\n", leaf.c_str(), in.read ? "the driver cannot decode it" : "cannot read");
            failures++;
            vekhost::MemoryStreamReset();
            continue;
        }
        PeerOutputs out;
        const Line line = MakeLine(ours, in.name, file, format, mine, out);
        std::string notes = OthersNote(line, file);
        // libpng is the reference: its rows are the driver's on every file.
        for (const Family& f : line.others)
            if (std::string(f.name) == "libpng") {
                notes += "  ROWS DIFFER FROM LIBPNG";
                failures++;
            }
        std::printf("%-24s %5ux%-5u %-9s", leaf.c_str(), format.width, format.height, KindOf(format).c_str());
        Report(line, MedianSeconds(line.subjects), leaf, mine.size(), false, ratios);
        std::printf("%s\n", notes.c_str());
        if (cold) {
            std::printf("%-24s %-21s", "", "  cold");
            Report(line, MedianSeconds(line.subjects, 0.8, Samples::Cold), leaf, mine.size(), false, coldRatios);
            std::printf("\n");
        }
#if VEK_BENCH_HAVE_PNG
        DecodeVariants(ours, path, mine, format, variants, failures);
#endif
        vekhost::MemoryStreamReset();
    }
    ratios.Print();
    if (cold) coldRatios.Print();
    if (variants.peers.empty())
        std::printf("decode (interlaced, 16-bit): no case measured\n");
    variants.Print();
    vekhost::UnloadDriver(ours.driver);
    return failures ? 1 : 0;
}

constexpr uint32_t SMALL_SIDE = 32;  // decode-small: images of at most this many pixels a side
constexpr double SMALL_SECONDS = 0.25;  // for each file's hot figures, and again for its cold ones

// The time an image of ours and of the headline peer, over the files where
// both were timed.
struct ImageTimes {
    GeoMean ours, peer;
    void Add(const Line& line, const std::vector<double>& t) {
        if (line.peers.empty() || line.peers[0] != "libpng-nocheck") return;
        ours.Add(t[0] * 1e6);
        peer.Add(t[1] * 1e6);
    }
    void Print(const char* what) const {
        if (ours.n)
            std::printf("%s time an image, geomean over the %d files timed beside libpng-nocheck: ours %.2f us,"
                        " libpng-nocheck %.2f us\n", what, ours.n, ours.Value(), peer.Value());
    }
};

void PrintNames(const char* what, const std::vector<std::string>& names) {
    if (names.empty()) return;
    std::printf("left out, %zu %s:", names.size(), what);
    for (const std::string& n : names) std::printf(" %s", n.c_str());
    std::printf("\n");
}

int DecodeSmall(const std::vector<std::string>& files) {
    const bool cold = ColdWanted();
    Ours ours;
    Ratios ratios{"decode-small", {}};
    Ratios coldRatios{"decode-small cold", {}};
    if (!Start(ours, ratios, coldRatios)) return 1;
    ImageTimes hotTimes, coldTimes;
    std::vector<std::string> larger, refused;
    int failures = 0;
    std::printf("decode-small: images of %ux%u and smaller through the loaded driver module (entry table, in-memory"
                " stream, one row per read), microseconds an image%s\n", SMALL_SIDE, SMALL_SIDE,
                cold ? "; cold: one call a sample" : "");
    for (const std::string& path : files) {
        Input in;
        Prepare(ours, path, in);
        const std::string& leaf = in.leaf;
        const vekhost::PageFormat& format = in.format;
        if (!in.read) {
            std::printf("%-16s cannot read\n", leaf.c_str());
            failures++;
        } else if (in.code != 0) {
            refused.push_back(leaf + "(" + std::to_string(in.code) + ")");
        } else if (format.width > SMALL_SIDE || format.height > SMALL_SIDE) {
            larger.push_back(leaf);
        }
        if (!in.read || in.code != 0 || format.width > SMALL_SIDE || format.height > SMALL_SIDE) {
            vekhost::MemoryStreamReset();
            continue;
        }
        PeerOutputs out;
        const Line line = MakeLine(ours, in.name, in.file, in.format, in.mine, out);
        std::printf("%-16s %2ux%-2u %-9s", leaf.c_str(), format.width, format.height, KindOf(format).c_str());
        const std::vector<double> t = MedianSeconds(line.subjects, SMALL_SECONDS);
        Report(line, t, leaf, in.mine.size(), true, ratios);
        hotTimes.Add(line, t);
        std::printf("%s\n", OthersNote(line, in.file).c_str());
        if (cold) {
            std::printf("%-16s %-15s", "", "  cold");
            const std::vector<double> c = MedianSeconds(line.subjects, SMALL_SECONDS, Samples::Cold);
            Report(line, c, leaf, in.mine.size(), true, coldRatios);
            coldTimes.Add(line, c);
            std::printf("\n");
        }
        vekhost::MemoryStreamReset();
    }
    PrintNames(("files larger than " + std::to_string(SMALL_SIDE) + "x" + std::to_string(SMALL_SIDE)).c_str(),
               larger);
    PrintNames("files the driver refuses (its code)", refused);
    ratios.Print();
    hotTimes.Print("decode-small");
    if (cold) {
        coldRatios.Print();
        coldTimes.Print("decode-small cold");
    }
    vekhost::UnloadDriver(ours.driver);
    return failures ? 1 : 0;
}

Registrar decodeCommand("decode", Decode, true);
Registrar decodeSmallCommand("decode-small", DecodeSmall, true);

}  // namespace
}  // namespace bench
