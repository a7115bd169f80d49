// The whole-file subjects that more than one command times: the driver
// decoding a page from a stream of its I/O table, and libpng writing a file
// in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/driver_host.h"
#include "common/page_session.h"

#if VEK_BENCH_HAVE_PNG
#include "support/libpng_rows.h"
#endif

namespace bench {

// Page 1 of `name` through the loaded driver, all rows into `out`; 0 or the
// driver's code.
int32_t DecodeOurs(const vekhost::DriverHost& driver, const IOFns& io, const std::string& name,
                   vekhost::PageFormat& format, std::vector<uint8_t>& out);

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
