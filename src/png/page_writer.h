// The writer's record: what a page opened for writing holds beside the
// common part of page.h. Created by the write branch of page open
// (PngWriterCreate), released by PngWriterFree. A written page is never
// rewound, so the writer has no reset.
#pragma once

#include <cstdint>

#include "png/page.h"
#include "png/row_filter.h"
#include "vekpng/host.h"
#include "zip/zip.h"

namespace vek {

struct PngWriter {
    // The tags of the page's list that the header chunks are written from.
    VektTag tagImageWidth = nullptr;
    VektTag tagImageLength = nullptr;
    VektTag tagBitsPerSample = nullptr;
    VektTag tagColorMap = nullptr;
    VektTag tagXResolution = nullptr;
    VektTag tagYResolution = nullptr;

    // The compressor's output area (PNG_BUFFER_SIZE bytes) and the
    // compressor; null when page open could not make it (the first complete
    // row then fails).
    uint8_t* outBuf = nullptr;
    ZipStream* compressor = nullptr;

    // The rows: the one being filled and the one before, each rowBytes
    // behind its filter byte 0, allocated by the first write; rowFill bytes
    // of the current row received.
    int32_t channels = 0;  // SamplesPerPixel as IHDR was written with it
    int32_t rowBytes = 0;
    uint8_t* row = nullptr;
    uint8_t* previousRow = nullptr;
    int32_t rowFill = 0;

    // The write options the host may add to the page's tags
    // (VEKPNG_TAG_COMPRESSION_LEVEL, VEKPNG_TAG_ROW_FILTER), read once, by
    // the first write: the level the compressor was set to (-1: none, the
    // default compressor) and the filter given (-1: none given).
    bool optionsRead = false;
    int32_t level = -1;
    int32_t filterOption = -1;
    // The rows' filter, and the row as filtered (filter type, then rowBytes
    // bytes), allocated by the first write when rows are filtered at all;
    // without it every row goes out behind its filter byte 0, as it stands.
    PngRowFilter filter;
    uint8_t* filtered = nullptr;

    // The file as written so far: the running CRC of the chunk being
    // written; the IDAT chunk header, in the stream at idatHeaderPos once
    // idatHeaderRecorded is set; the compressed bytes written into IDAT.
    uint32_t crc = 0;
    int32_t idatHeaderPos = 0;
    bool idatHeaderRecorded = false;
    int32_t idatBytes = 0;

    // The rows IHDR announces and the complete rows given so far, and the
    // IHDR data as written, so that a close with rows missing can make the
    // file say how many it holds.
    uint32_t rowsAnnounced = 0;
    uint32_t rowsWritten = 0;
    uint8_t ihdrData[13] = {};

    // The first failure of this page. Once set, the page refuses further
    // rows and its close writes nothing more, so that a broken file is never
    // completed and reported as written.
    int32_t writeError = 0;
};

// ---- the write branch of page open (page_write.cpp) ----

// The writer's record; null when memory runs out.
PngWriter* PngWriterCreate();
// Releases the writer's buffers, its compressor and the record. Accepts null.
void PngWriterFree(PngWriter* writer);

// The write branch of page open: the writer's record, the tags for the host
// to fill, the output area and the compressor (without one the page still
// opens; its first complete row fails). 0, or the failure's code.
int32_t PngOpenForWriting(PngInstance* instance, PngPage* page);

// ---- page write (page_write.cpp) ----

int32_t PngWriteIhdr(PngInstance* instance, PngPage* page);
int32_t PngWritePlte(PngInstance* instance, PngPage* page);
// 0 also when the resolution tags cannot be read: the file is then written
// without pHYs.
int32_t PngWritePhys(PngInstance* instance, PngPage* page);

// Feeds count bytes to the compressor (none, with finish set, to end the
// stream) and writes what it produces into the IDAT chunk. 0, or -1 with the
// instance's lastError VEK_E_PNG_WRITE (a write failed) or -1 (any other
// failure).
int32_t PngFlushCompressed(PngPage* page, const uint8_t* bytes, int32_t count, bool finish);

// The complete row in `row` through the page's filter into the compressor
// (PngFlushCompressed's result).
int32_t PngCompressRow(PngPage* page);

}  // namespace vek
