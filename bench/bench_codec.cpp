// vekpng-bench encode FILE.png...
//
// The driver writing whole PNG files beside libpng. The driver is the real
// module, loaded by name from the program's directory and called through its
// entry table, as a host calls it; its document is an in-memory stream, so
// no disk time is measured. Each file is decoded by the driver, and its rows
// written again by both; what the driver wrote must read back to the same
// rows before anything is timed. libpng runs at level 6 and at its
// size-matched level, the fastest whose file is no larger than ours (see
// ChooseSizeMatchedLevel), both with filter none as the driver writes.
#include "bench_subjects.h"
#include "bench_util.h"
#include "common/driver_host.h"
#include "common/memory_stream.h"
#include "common/page_session.h"

namespace bench {
namespace {

#if VEK_BENCH_HAVE_PNG
int Encode(const std::vector<std::string>& files) {
    Ours ours;
    if (!LoadOurs(ours)) return 1;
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
        std::vector<uint8_t> trial;
        matched.level = SizeMatchedLevel(ourSize, [&](int level) {
            PngLayout l = layout;
            l.level = level;
            return EncodeLibpng(l, &format, rows, trial) ? trial.size() : 0;
        });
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
                    leaf.c_str(), format.width, format.height, KindOf(format).c_str(), MBps(n, t[0]), ourSize,
                    MBps(n, t[1]), theirs.size(), t[1] / t[0], matched.level, MBps(n, t[2]), theirsMatched.size(),
                    t[2] / t[0]);
        speed.Add("libpng-sizematched", t[2] / t[0]);
        speed.Add("libpng-6", t[1] / t[0]);
        CsvRow("encode", leaf, "libpng-sizematched",
               {MBps(n, t[0]), MBps(n, t[2]), t[2] / t[0], ourSize, theirsMatched.size(),
                "libpng-" + std::to_string(matched.level) + (theirsMatched.size() > ourSize ? NO_LEVEL_AS_SMALL : "")});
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

Registrar encodeCommand("encode", Encode);

}  // namespace
}  // namespace bench
