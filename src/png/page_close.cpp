// Page close: a page opened for reading is only released. A page opened for
// writing first completes the file: the compressor is drained into IDAT, the
// IDAT CRC and IEND follow, and the real IDAT length goes back into the
// header written at idatHeaderPos. The page is released on every path.
#include "io/io_table.h"
#include "png/chunks.h"
#include "png/page.h"
#include "vekpng/vekpng.h"

namespace vek {

namespace {

// Completes the file; the result is VekPngPageClose's: -1 with lastError
// set, or -4512 (lastError unchanged) once the compressed data is out.
int32_t FinishFile(PngInstance* instance, PngPage* page) {
    // The file is already broken; completing it would report it as written.
    if (page->writeError != 0) return PngFail(instance, page->writeError);
    // Nothing was ever written, so no offset of this page is known: write nothing.
    if (!page->idatHeaderRecorded) return PngFail(instance, VEK_E_NO_MORE_DATA);
    if (PngSeekTo(instance, instance->position) != 0) return PngFail(instance, VEK_E_SEEK_FAILED);
    if (PngFlushCompressed(page, nullptr, 0, true) != 0) return VEK_E_GENERAL;

    if (PngWriteChunkEnd(instance, page->crc) != 0) return VEK_E_PNG_WRITE;

    uint32_t iendCrc = 0;
    if (PngWriteChunkStart(instance, iendCrc, 0, PNG_CHUNK_IEND) != 0 || PngWriteChunkEnd(instance, iendCrc) != 0)
        return VEK_E_PNG_WRITE;

    if (PngSeekTo(instance, page->idatHeaderPos) != 0) return VEK_E_SEEK_FAILED;
    uint8_t header[8];
    PngPut32(header, static_cast<uint32_t>(page->idatBytes));
    PngPut32(header + 4, PNG_CHUNK_IDAT);
    if (PngWriteBytes(instance, header, 8) != 0) return VEK_E_PNG_WRITE;

    instance->pageWritten = 1;
    return 0;
}

}  // namespace

}  // namespace vek

using namespace vek;

extern "C" int32_t VEK_CALL VekPngPageClose(PngPage* page) {
    if (!page) return VEK_E_INVALID_PARAM;
    int32_t result = 0;
    if (PngIsWriteMode(page->openMode)) result = FinishFile(page->instance, page);
    PngFreePage(page);
    return result;
}
