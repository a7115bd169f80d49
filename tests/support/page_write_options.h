// One page written through the loaded driver as vekhost::WritePage writes
// it, with the driver's write options (VEKPNG_TAG_COMPRESSION_LEVEL,
// VEKPNG_TAG_ROW_FILTER) added to the page's tag list just before the
// page's first write, where a host adds them. For the tests and the
// benchmark; one writer at a time (the options of the write in progress
// are held in one place).
#pragma once

#include <cstdint>
#include <string>

#include "common/driver_host.h"
#include "common/page_session.h"
#include "vekpng/vekpng.h"

namespace vek_test_support {

// -1 leaves that option out.
struct WriteOptions {
    int32_t level = -1;
    int32_t filter = -1;
};

namespace detail {

struct OptionWrite {
    vekhost::DriverHost driver;  // the real entry table
    WriteOptions options;
    PngPage* started = nullptr;  // the page whose options are in
};
inline OptionWrite* currentOptionWrite = nullptr;

inline int32_t VEK_CALL WriteWithOptions(PngPage* page, const void* buffer, int32_t count) {
    OptionWrite& w = *currentOptionWrite;
    if (w.started != page) {
        w.started = page;
        VektTagList tags = vekhost::Entry<VekPngPageTagsFn>(w.driver, VEKIF_PAGE_TAGS)(page);
        if (w.options.level >= 0)
            vekhost::SetLongTag(tags, VEKPNG_TAG_COMPRESSION_LEVEL, VEKT_LONG, uint32_t(w.options.level));
        if (w.options.filter >= 0)
            vekhost::SetLongTag(tags, VEKPNG_TAG_ROW_FILTER, VEKT_LONG, uint32_t(w.options.filter));
    }
    return vekhost::Entry<VekPngPageWriteFn>(w.driver, VEKIF_PAGE_WRITE)(page, buffer, count);
}

}  // namespace detail

// vekhost::WritePage's result.
inline int32_t WritePageWithOptions(const vekhost::DriverHost& driver, const std::string& name, const IOFns* io,
                                    const vekhost::PageFormat& format, const uint8_t* rows, size_t rowsSize,
                                    const WriteOptions& options, size_t chunk = 0) {
    detail::OptionWrite write{driver, options, nullptr};
    vekhost::DriverHost wrapped = driver;
    wrapped.table[VEKIF_PAGE_WRITE] = reinterpret_cast<VekProc>(&detail::WriteWithOptions);
    detail::currentOptionWrite = &write;
    const int32_t rc = vekhost::WritePage(wrapped, name, io, format, rows, rowsSize, chunk);
    detail::currentOptionWrite = nullptr;
    return rc;
}

}  // namespace vek_test_support
