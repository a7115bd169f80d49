// The whole-file subjects that more than one command times: the driver
// decoding a page from a stream of its I/O table, libspng and wuffs decoding
// a file in memory, and libpng writing one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/driver_host.h"
#include "common/memory_stream.h"
#include "common/page_session.h"

#if VEK_BENCH_HAVE_PNG
#include "support/libpng_rows.h"
#endif

namespace bench {

// The driver as the commands call it: the module loaded by name, as a host
// loads it, and the in-memory streams its documents are read from and
// written to (tools/common/memory_stream), so that no disk time is measured.
struct Ours {
    vekhost::DriverHost driver;
    IOFns io = vekhost::MemoryStreamTable(4);
};

// Loads the driver into `ours`; false, with the reason printed, when it cannot.
bool LoadOurs(Ours& ours);

// "rgb8", "gray1", "palette4": what the driver's rows of `format` hold.
std::string KindOf(const vekhost::PageFormat& format);

// Page 1 of `name` through the loaded driver, all rows into `out`; 0 or the
// driver's code.
int32_t DecodeOurs(const vekhost::DriverHost& driver, const IOFns& io, const std::string& name,
                   vekhost::PageFormat& format, std::vector<uint8_t>& out);

#if VEK_BENCH_HAVE_SPNG
// libspng's rows in the driver's layout: the file's own, alpha dropped by the
// decoder where the file has it. `check`: CRC-32 and Adler-32 as it comes;
// otherwise neither checked.
bool DecodeSpng(const std::vector<uint8_t>& file, bool check, std::vector<uint8_t>& out);
#endif

#if VEK_BENCH_HAVE_WUFFS
// wuffs's PNG decoder asked for the driver's layout of `format` at one byte a
// sample: 8-bit gray, R G B, or palette indices (the driver packs samples
// below 8 bits, wuffs does not). Checksums are not checked, as the driver
// checks none. Each call sets up a decoder of its own, as every subject does.
struct WuffsImage {
    std::vector<uint8_t> buffer;  // an indexed format's palette, then the rows; keeps its capacity
    size_t rowsAt = 0;
    bool SameRows(const std::vector<uint8_t>& rows) const {
        return buffer.size() - rowsAt == rows.size() && std::equal(rows.begin(), rows.end(), buffer.begin() + long(rowsAt));
    }
};
bool DecodeWuffs(const std::vector<uint8_t>& file, const vekhost::PageFormat& format, WuffsImage& image);
#endif

#if VEK_BENCH_HAVE_PNG
// What libpng is asked to write.
struct PngLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 8;
    int colorType = 0;            // PNG colour type: 0 gray, 2 RGB, 3 palette
    bool interlaced = false;      // Adam7
    int level = 6;
    bool adaptiveFilters = false; // false: filter none, as the driver writes
};

// The layout the driver writes for `format`.
PngLayout LayoutOf(const vekhost::PageFormat& format);

// Rows (tightly packed, PNG layout) into a file in `out`; the palette and the
// resolution come from `format` when it is given.
bool EncodeLibpng(const PngLayout& layout, const vekhost::PageFormat* format, const std::vector<uint8_t>& rows,
                  std::vector<uint8_t>& out);
#endif

}  // namespace bench
