// vekpng-bench decode FILE.png...   vekpng-bench encode FILE.png...
//
// Whole PNG files through the driver beside libpng and libspng. The driver
// is the real module, loaded by name from the program's directory and called
// through its entry table, as a host calls it; its document is an in-memory
// stream (tools/common/memory_stream), so no disk time is measured. Every
// subject produces the same output: rows with alpha stripped, palette
// indices, samples packed as in the file, and each result is checked against
// the others before anything is timed.
//
// The driver checks neither CRC-32 nor Adler-32 when it reads, so each peer
// runs twice: as it comes, and asked to skip those checks ("-nocheck"); the
// headline compares with the second. The encoder is compared with libpng at
// level 6 and at the level whose output size is nearest ours
// ("-sizematched"), both with filter none as the driver writes.
//
// decode also makes an interlaced and a 16-bit form of each 8-bit gray or
// RGB file with libpng and times the driver on them beside libpng asked for
// the same rows; a form the driver refuses is reported as skipped.
#if VEK_BENCH_HAVE_SPNG
#include <spng.h>
#endif

#include <cstring>

#include "bench_subjects.h"
#include "bench_util.h"
#include "common/driver_host.h"
#include "common/memory_stream.h"
#include "common/page_session.h"

namespace bench {
namespace {

std::string Kind(const vekhost::PageFormat& f) {
    const char* base = f.photometric == 3 ? "palette" : f.samplesPerPixel == 3 ? "rgb" : "gray";
    return base + std::to_string(f.bitsPerSample);
}

struct Ours {
    vekhost::DriverHost driver;
    IOFns io = vekhost::MemoryStreamTable(4);
};

bool Load(Ours& ours) {
    std::string error;
    if (vekhost::LoadDriver(ours.driver, &error)) return true;
    std::fprintf(stderr, "vekpng-bench: %s\n", error.c_str());
    return false;
}

// ---- libspng ----

#if VEK_BENCH_HAVE_SPNG
// The output format that gives what the driver gives: the file's own layout,
// with alpha dropped by the decoder where the file has it.
int SpngFormatFor(const spng_ihdr& ihdr) {
    if (ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA) return SPNG_FMT_RGB8;
    if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA) return SPNG_FMT_G8;
    return SPNG_FMT_PNG;
}

bool DecodeSpng(const std::vector<uint8_t>& file, bool check, std::vector<uint8_t>& out) {
    spng_ctx* ctx = spng_ctx_new(check ? 0 : SPNG_CTX_IGNORE_ADLER32);
    if (!ctx) return false;
    if (!check) spng_set_crc_action(ctx, SPNG_CRC_USE, SPNG_CRC_USE);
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
#endif

#if VEK_BENCH_HAVE_PNG
using vek_test_support::LibpngImage;
using vek_test_support::LibpngOptions;

LibpngOptions NoCheck(LibpngOptions options = {}) {
    options.ignoreCrc = true;
    options.ignoreAdler32 = true;
    return options;
}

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
    LibpngOptions options = NoCheck();
    options.scale16 = true;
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
    Ours ours;
    if (!Load(ours)) return 1;
    Ratios ratios{"decode", {}};
    Ratios variants{"decode", {}};
#if VEK_BENCH_HAVE_PNG
    ratios.Declare("libpng-nocheck");
    ratios.Declare("libpng");
#else
    std::printf("libpng: skipped (its sources were absent when this was built)\n");
#endif
#if VEK_BENCH_HAVE_SPNG
    ratios.Declare("libspng-nocheck");
    ratios.Declare("libspng");
#else
    std::printf("libspng: skipped (its sources were absent when this was built)\n");
#endif
    int failures = 0;
    std::printf("decode through the loaded driver module (entry table, in-memory stream, one row per read)\n");
    for (const std::string& path : files) {
        const std::string leaf = Leaf(path);
        std::vector<uint8_t> file;
        if (!ReadFile(path, file)) {
            std::printf("%-24s cannot read\n", leaf.c_str());
            failures++;
            continue;
        }
        const std::string name = "bench-" + leaf;
        vekhost::MemoryStreamPut(name, file);
        vekhost::PageFormat format;
        std::vector<uint8_t> mine;
        if (DecodeOurs(ours.driver, ours.io, name, format, mine) != 0) {
            std::printf("%-24s the driver cannot decode it\n", leaf.c_str());
            failures++;
            continue;
        }
        // Subjects in the order of the ratios; a peer that gives other rows is not timed.
        std::vector<std::string> peers;
        std::vector<std::function<void()>> subjects = {[&] { DecodeOurs(ours.driver, ours.io, name, format, mine); }};
        std::string notes;
#if VEK_BENCH_HAVE_PNG
        LibpngImage png;
        const LibpngOptions pngForms[] = {NoCheck(), LibpngOptions()};
        if (ReadWithLibpng(file, pngForms[0], png).empty() && png.rows == mine) {
            peers.insert(peers.end(), {"libpng-nocheck", "libpng"});
            for (const LibpngOptions& o : pngForms) subjects.push_back([&, o] { ReadWithLibpng(file, o, png); });
        } else {
            notes += "  ROWS DIFFER FROM LIBPNG";
            failures++;
        }
#endif
#if VEK_BENCH_HAVE_SPNG
        std::vector<uint8_t> spng;
        if (DecodeSpng(file, false, spng) && spng == mine) {
            peers.insert(peers.end(), {"libspng-nocheck", "libspng"});
            for (bool check : {false, true}) subjects.push_back([&, check] { DecodeSpng(file, check, spng); });
        } else {
            notes += "  libspng: other output, not timed";
        }
#endif
        const std::vector<double> t = MedianSeconds(subjects);
        const size_t bytes = mine.size();
        std::printf("%-24s %5ux%-5u %-9s ours %7.1f MB/s", leaf.c_str(), format.width, format.height,
                    Kind(format).c_str(), MBps(bytes, t[0]));
        for (size_t i = 0; i < peers.size(); i++) {
            const double ratio = t[i + 1] / t[0];
            std::printf("  %s %.1f (%.2f)", peers[i].c_str(), MBps(bytes, t[i + 1]), ratio);
            ratios.Add(peers[i], ratio);
            CsvRow("decode", leaf, peers[i], {MBps(bytes, t[0]), MBps(bytes, t[i + 1]), ratio, bytes, bytes, ""});
        }
        std::printf("%s\n", notes.c_str());
#if VEK_BENCH_HAVE_PNG
        DecodeVariants(ours, path, mine, format, variants, failures);
#endif
        vekhost::MemoryStreamReset();
    }
    ratios.Print();
    if (variants.peers.empty())
        std::printf("decode (interlaced, 16-bit): no case measured\n");
    variants.Print();
    vekhost::UnloadDriver(ours.driver);
    return failures ? 1 : 0;
}

#if VEK_BENCH_HAVE_PNG
// The libpng level (1 to 9, filter none) whose file is nearest `size` bytes.
int SizeMatchedLevel(const PngLayout& layout, const vekhost::PageFormat& format, const std::vector<uint8_t>& rows,
                     size_t size) {
    int best = 6;
    size_t bestDistance = SIZE_MAX;
    std::vector<uint8_t> out;
    for (int level = 1; level <= 9; level++) {
        PngLayout l = layout;
        l.level = level;
        if (!EncodeLibpng(l, &format, rows, out)) continue;
        const size_t distance = out.size() > size ? out.size() - size : size - out.size();
        if (distance < bestDistance) {
            best = level;
            bestDistance = distance;
        }
    }
    return best;
}

int Encode(const std::vector<std::string>& files) {
    Ours ours;
    if (!Load(ours)) return 1;
    Ratios speed{"encode", {}};
    speed.Declare("libpng-sizematched");
    speed.Declare("libpng-6");
    GeoMean size;
    int failures = 0;
    std::printf("encode through the loaded driver module into an in-memory stream; libpng: filter none\n");
    for (const std::string& path : files) {
        const std::string leaf = Leaf(path);
        std::vector<uint8_t> file;
        const std::string in = "bench-in-" + leaf;
        const std::string out = "bench-out-" + leaf;
        vekhost::PageFormat format;
        std::vector<uint8_t> rows, theirs;
        if (!ReadFile(path, file)) {
            std::printf("%-24s cannot read\n", leaf.c_str());
            failures++;
            continue;
        }
        vekhost::MemoryStreamPut(in, file);
        if (DecodeOurs(ours.driver, ours.io, in, format, rows) != 0) {
            std::printf("%-24s the driver cannot decode it\n", leaf.c_str());
            failures++;
            continue;
        }
        auto encodeOurs = [&] {
            return vekhost::WritePage(ours.driver, out, &ours.io, format, rows.data(), rows.size()) == 0;
        };
        PngLayout layout = LayoutOf(format);
        // What the driver wrote must read back to the same rows.
        vekhost::PageFormat back;
        std::vector<uint8_t> backRows;
        if (!encodeOurs() || DecodeOurs(ours.driver, ours.io, out, back, backRows) != 0 || backRows != rows ||
            !EncodeLibpng(layout, &format, rows, theirs)) {
            std::printf("%-24s encoding failed or did not read back\n", leaf.c_str());
            failures++;
            continue;
        }
        const size_t ourSize = vekhost::MemoryStreamBytes(out).size();
        PngLayout matched = layout;
        matched.level = SizeMatchedLevel(layout, format, rows, ourSize);
        std::vector<uint8_t> theirsMatched;
        EncodeLibpng(matched, &format, rows, theirsMatched);
        const std::vector<double> t = MedianSeconds({
            encodeOurs,
            [&] { EncodeLibpng(layout, &format, rows, theirs); },
            [&] { EncodeLibpng(matched, &format, rows, theirsMatched); },
        });
        const size_t n = rows.size();
        std::printf("%-24s %5ux%-5u %-9s ours %7.1f MB/s %9zu bytes  libpng-6 %7.1f MB/s %9zu bytes (%.2f)"
                    "  libpng-%d %7.1f MB/s %9zu bytes (%.2f)\n",
                    leaf.c_str(), format.width, format.height, Kind(format).c_str(), MBps(n, t[0]), ourSize,
                    MBps(n, t[1]), theirs.size(), t[1] / t[0], matched.level, MBps(n, t[2]), theirsMatched.size(),
                    t[2] / t[0]);
        speed.Add("libpng-sizematched", t[2] / t[0]);
        speed.Add("libpng-6", t[1] / t[0]);
        CsvRow("encode", leaf, "libpng-sizematched",
               {MBps(n, t[0]), MBps(n, t[2]), t[2] / t[0], ourSize, theirsMatched.size(),
                "libpng-" + std::to_string(matched.level)});
        CsvRow("encode", leaf, "libpng-6", {MBps(n, t[0]), MBps(n, t[1]), t[1] / t[0], ourSize, theirs.size(), ""});
        size.Add(double(ourSize) / double(theirs.size()));
        vekhost::MemoryStreamReset();
    }
    speed.Print();
    std::printf("encode size vs libpng-6: %.3f\n", size.Value());
    vekhost::UnloadDriver(ours.driver);
    return failures ? 1 : 0;
}
#else
int Encode(const std::vector<std::string>&) {
    std::printf("encode: skipped, libpng was absent when this was built\n");
    return 0;
}
#endif

Registrar decodeCommand("decode", Decode);
Registrar encodeCommand("encode", Encode);

}  // namespace
}  // namespace bench
