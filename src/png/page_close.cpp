// Page close: a page opened for reading is only released. A page opened for
// writing first completes the file: the compressor is drained into IDAT, the
// IDAT CRC and IEND follow, and the real IDAT length goes back into the
// header written at idatHeaderPos. The page is released on every path.
//
// A file is never left half-written by a close, and never reported as
// written when it is not what the host announced: a close with fewer
// complete rows than ImageLength still finishes the file, with IHDR
// rewritten to the rows it holds (so that every reader takes it as it is),
// and then fails with -1 and VEK_E_NO_MORE_DATA.
//
// Document close does the same for a page the host has not closed (the
// file must not be lost to the order of the calls), but leaves the page's
// record for the host's page close, which then only frees it.
#include <cstring>

#include "io/io_table.h"
#include "png/chunks.h"
#include "png/page_writer.h"
#include "vekpng/vekpng.h"

namespace vek {

namespace {

// IHDR always follows the 8-byte signature.
constexpr int32_t PNG_IHDR_OFFSET = 8;

// The IHDR chunk written again with `rows` as its height.
int32_t RewriteIhdrHeight(PngInstance* instance, PngPage* page, uint32_t rows) {
    PngWriter& w = *page->writer;
    if (PngSeekTo(instance, PNG_IHDR_OFFSET) != 0) return VEK_E_SEEK_FAILED;
    PngPut32(w.ihdrData + 4, rows);
    uint32_t crc = 0;
    if (PngWriteChunkStart(instance, crc, sizeof w.ihdrData, PNG_CHUNK_IHDR) != 0 ||
        PngWriteCrcBytes(instance, crc, w.ihdrData, sizeof w.ihdrData) != 0 ||
        PngWriteChunkEnd(instance, crc) != 0)
        return VEK_E_PNG_WRITE;
    return 0;
}

// Completes the file; the result is VekPngPageClose's: -1 with lastError set,
// or VEK_E_PNG_WRITE / VEK_E_SEEK_FAILED (lastError unchanged) once the
// compressed data is out.
int32_t FinishFile(PngInstance* instance, PngPage* page) {
    PngWriter& w = *page->writer;
    // The file is already broken; completing it would report it as written.
    if (w.writeError != 0) return PngFail(instance, w.writeError);
    // Nothing was ever written, so no offset of this page is known: write nothing.
    if (!w.idatHeaderRecorded) return PngFail(instance, VEK_E_NO_MORE_DATA);
    if (PngSeekTo(instance, instance->position) != 0) return PngFail(instance, VEK_E_SEEK_FAILED);
    const bool rowsMissing = w.rowsWritten < w.rowsAnnounced;
    if (w.rowsWritten == 0) {
        // A PNG image has at least one row: the first, as far as it came, completed with zeros.
        std::memset(w.row + 1 + w.rowFill, 0, static_cast<size_t>(w.rowBytes - w.rowFill));
        if (PngCompressRow(page) != 0) return VEK_E_GENERAL;
        w.rowsWritten = 1;
    }
    // An incomplete last row beyond that is dropped.
    if (PngFlushCompressed(page, nullptr, 0, true) != 0) return VEK_E_GENERAL;

    if (PngWriteChunkEnd(instance, w.crc) != 0) return VEK_E_PNG_WRITE;

    uint32_t iendCrc = 0;
    if (PngWriteChunkStart(instance, iendCrc, 0, PNG_CHUNK_IEND) != 0 || PngWriteChunkEnd(instance, iendCrc) != 0)
        return VEK_E_PNG_WRITE;

    if (rowsMissing) {
        const int32_t rc = RewriteIhdrHeight(instance, page, w.rowsWritten);
        if (rc != 0) return rc;
    }
    if (PngSeekTo(instance, w.idatHeaderPos) != 0) return VEK_E_SEEK_FAILED;
    uint8_t header[8];
    PngPut32(header, static_cast<uint32_t>(w.idatBytes));
    PngPut32(header + 4, PNG_CHUNK_IDAT);
    if (PngWriteBytes(instance, header, 8) != 0) return VEK_E_PNG_WRITE;

    // The file is complete and readable either way; with rows missing it is
    // not the image the host announced.
    instance->pageWritten = 1;
    return rowsMissing ? PngFail(instance, VEK_E_NO_MORE_DATA) : 0;
}

}  // namespace

int32_t PngReleasePage(PngPage* page) {
    PngInstance* instance = page->instance;
    int32_t result = 0;
    if (page->writer) {
        result = FinishFile(instance, page);
        page->closeResult = result;
        page->closeCode = result == VEK_E_GENERAL ? instance->lastError : 0;
    }
    PngReleasePageContents(page);
    PngUnlink(page);
    PngLinkAtFront(&instance->releasedPages, page);
    page->released = true;
    return result;
}

}  // namespace vek

using namespace vek;

extern "C" int32_t VEK_CALL VekPngPageClose(PngPage* page) {
    if (!page) return VEK_E_INVALID_PARAM;
    if (page->released) {
        // Document close came first. A page being written was finished
        // then, and its close reports what that gave; a read page is no
        // longer open. Either way only the record is left to free.
        int32_t result = VEK_E_INVALID_PARAM;
        if (PngIsWriteMode(page->openMode)) {
            result = page->closeResult;
            if (result == VEK_E_GENERAL) page->instance->lastError = page->closeCode;
        }
        PngFreePage(page);
        return result;
    }
    int32_t result = 0;
    if (page->writer) result = FinishFile(page->instance, page);
    PngFreePage(page);
    return result;
}
