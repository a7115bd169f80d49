// Page write: the write branch of page open, the header chunks written by
// the first VekPngPageWrite, and the rows, each behind its filter byte,
// going through the compressor into the one IDAT chunk.
//
// Without the write options (VEKPNG_TAG_COMPRESSION_LEVEL,
// VEKPNG_TAG_ROW_FILTER) every row goes out unfiltered, behind filter byte
// 0, into the default compressor. The options are read by the first write,
// before anything is written, so that a bad one leaves the stream as it was.
//
// The IDAT chunk header is written with length 0 and rewritten at close,
// when the compressed length is known. A page that fails once (a header
// chunk, the IDAT header, memory, the compressor or a write) remembers the
// failure in writeError and refuses every later row, so that its close never
// completes a broken file.
//
// The image takes exactly ImageLength rows: bytes beyond them are refused
// (the call fails with -1 and VEK_E_NO_MORE_DATA, none of them is written),
// which leaves the page as good as it was, so that its close still completes
// the file.
#include <algorithm>
#include <cstring>
#include <new>

#include "io/io_table.h"
#include "memory/blocks.h"
#include "png/chunks.h"
#include "png/engine_codes.h"
#include "png/page_writer.h"
#include "vekpng/vekpng.h"
#include "zip/zip.h"

namespace vek {

namespace {

// The bit depths the PNG format allows for each colour type the writer makes.
bool PngDepthFitsColorType(uint8_t depth, uint8_t colorType) {
    switch (colorType) {
        case 0:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 2:
            return depth == 8 || depth == 16;
        case 3:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        default:
            return false;
    }
}

// The PNG format allows palettes of at most 256 entries (bit depth 8).
constexpr int32_t PNG_MAX_PALETTE_BITS = 8;

// A LONG tag that the host may leave empty: its value, or fallback when the
// tag is missing or holds no value.
int32_t ReadOptionalLong(PngPage* page, int32_t tagId, int32_t fallback, int32_t* valueOut) {
    *valueOut = fallback;
    VektTag tag = VektTagListFind(page->tags, tagId);
    if (!tag) return 0;
    int32_t count = 0;
    if (VektTagGetCount(tag, &count) == 0 && count <= 0) return 0;
    return VektTagGetValue(tag, valueOut);
}

// Whole dots per inch of a RATIONAL resolution tag as pixels per metre.
int32_t ReadResolution(VektTag tag, uint32_t* perMetreOut) {
    uint32_t rational[2] = {0, 0};
    if (!tag) return VEK_E_GENERAL;
    const int32_t rc = VektTagGetValues(tag, 0, VEKT_RATIONAL, 1, rational);
    if (rc != 0) return rc;
    const int64_t numerator = static_cast<int32_t>(rational[0]);
    int64_t denominator = static_cast<int32_t>(rational[1]);
    if (denominator == 0) denominator = 72;
    const uint32_t dotsPerInch = static_cast<uint32_t>(numerator / denominator);
    *perMetreOut = (dotsPerInch * 3937u) / 100u;
    return 0;
}

// The compressor's levels: 0 (stored) to 12 (smallest); see ZipDeflateSetLevel.
constexpr int32_t PNG_LEVEL_MOST = 12;

// Where the row-by-row choice filters at all: rows of whole samples of 8
// bits or more, which have neighbours to predict from; not palette indices
// and packed samples, which prediction only scatters.
bool FiltersByDefault(const PngImageHeader& header) { return header.colorType != 3 && header.bitDepth >= 8; }

// One write option: absent, or present without a value, leaves `*valueOut`
// at -1; one value in [0, most] gives it. The value is read as every write
// tag is, through the host library's conversion to LONG (the driver cannot
// ask a tag its type), so a SHORT tag serves as well. Anything else (a
// value out of range, several values, a text) is a request the driver does
// not support.
int32_t ReadWriteOption(PngPage* page, int32_t tagId, int32_t most, int32_t* valueOut) {
    *valueOut = -1;
    VektTag tag = VektTagListFind(page->tags, tagId);
    if (!tag) return 0;
    int32_t count = 0;
    if (VektTagGetCount(tag, &count) != 0) return VEK_E_UNSUPPORTED;
    if (count == 0) return 0;
    int32_t value = -1;
    if (count != 1 || VektTagGetValue(tag, &value) != 0 || value < 0 || value > most) return VEK_E_UNSUPPORTED;
    *valueOut = value;
    return 0;
}

// The write options, read once, and the level set on the compressor before
// its first step.
int32_t ApplyWriteOptions(PngPage* page) {
    PngWriter& w = *page->writer;
    if (w.optionsRead) return 0;
    int32_t rc = ReadWriteOption(page, VEKPNG_TAG_COMPRESSION_LEVEL, PNG_LEVEL_MOST, &w.level);
    if (rc == 0) rc = ReadWriteOption(page, VEKPNG_TAG_ROW_FILTER, VEKPNG_FILTER_ADAPTIVE, &w.filterOption);
    if (rc != 0) return rc;
    // Without a compressor the first complete row fails, as it does without options.
    if (w.level >= 0 && w.compressor) {
        const ZipResult result = ZipDeflateSetLevel(w.compressor, w.level);
        if (result == ZIP_E_NO_MEMORY) return VEK_E_NO_MEMORY;
        if (result != ZIP_OK) return VEK_E_GENERAL;
    }
    w.optionsRead = true;
    return 0;
}

// Signature, IHDR, PLTE and pHYs, from offset 0.
int32_t WriteHeaderChunks(PngInstance* instance, PngPage* page) {
    if (PngSeekTo(instance, 0) != 0) return VEK_E_SEEK_FAILED;
    int32_t rc = PngWriteBytes(instance, PNG_SIGNATURE, 8);
    if (rc == 0) rc = PngWriteIhdr(instance, page);
    if (rc == 0) rc = PngWritePlte(instance, page);
    if (rc == 0) rc = PngWritePhys(instance, page);
    return rc;
}

// The first write: header chunks, the IDAT header, the row buffers. The
// result is VekPngPageWrite's: 0, VEK_E_PNG_WRITE for the IDAT header
// (lastError unchanged), or -1.
int32_t BeginImage(PngInstance* instance, PngPage* page) {
    PngWriter& w = *page->writer;
    int32_t rc = ApplyWriteOptions(page);
    if (rc == 0) rc = WriteHeaderChunks(instance, page);
    if (rc != 0) return PngFail(instance, rc);

    w.idatHeaderPos = instance->position;
    // Length 0 for now; the close writes the real one here.
    if (PngWriteChunkStart(instance, w.crc, 0, PNG_CHUNK_IDAT) != 0) return VEK_E_PNG_WRITE;
    w.idatHeaderRecorded = true;
    // The image data starts here: the stream must stand where the header left it.
    if (PngSeekTo(instance, instance->position) != 0) return PngFail(instance, VEK_E_SEEK_FAILED);
    instance->headerWritten = 1;

    const PngImageHeader& header = instance->header;
    rc = PngComputeRowBytes(header.width, header.bitDepth, w.channels, &w.rowBytes);
    if (rc != 0) return PngFail(instance, rc);
    w.rowsAnnounced = header.height;
    w.rowsWritten = 0;
    // A page started again (another page opened for writing cleared
    // headerWritten) gives up its old rows: the row size may have changed.
    for (uint8_t** row : {&w.row, &w.previousRow, &w.filtered}) {
        if (*row) VekMemFree(*row);
        *row = nullptr;
    }
    w.rowFill = 0;
    // Each row is held behind its filter byte 0 (which the zero fill puts
    // there), so that filter byte and row reach the compressor in one call.
    // The row before starts as zeros: the first row's Up neighbours.
    const size_t size = static_cast<size_t>(w.rowBytes) + 1;
    w.row = static_cast<uint8_t*>(VekMemAlloc(size, VEK_MEM_ZERO));
    w.previousRow = static_cast<uint8_t*>(VekMemAlloc(size, VEK_MEM_ZERO));
    if (!w.row || !w.previousRow) return PngFail(instance, VEK_E_NO_MEMORY);
    // A filter type asked for is what every row gets. The row-by-row choice
    // (asked for, or brought by a level) keeps palette indices and packed
    // samples unfiltered: there filtering loses to none on nearly every image.
    int32_t mode = w.filterOption >= 0 ? w.filterOption
                   : w.level >= 0      ? VEKPNG_FILTER_ADAPTIVE
                                       : VEKPNG_FILTER_NONE;
    if (mode == VEKPNG_FILTER_ADAPTIVE && !FiltersByDefault(header)) mode = VEKPNG_FILTER_NONE;
    PngRowFilterInit(&w.filter, mode, w.channels, header.bitDepth, w.rowBytes);
    if (mode != VEKPNG_FILTER_NONE) {
        w.filtered = static_cast<uint8_t*>(VekMemAlloc(size, 0));
        if (!w.filtered) return PngFail(instance, VEK_E_NO_MEMORY);
    }
    return 0;
}

}  // namespace

namespace {

// The tags the host fills, in the order the list holds them, and the
// writer's handle of each that the header chunks are written from.
int32_t MakeWriteTags(PngPage* page) {
    int32_t rc = VektTagListCreate(&page->tags);
    if (rc != 0) {
        page->tags = nullptr;
        return rc;
    }
    struct WriteTag {
        int32_t id;
        int32_t type;
        VektTag PngWriter::*handle;
    };
    static const WriteTag order[] = {
        {VEKT_COLOR_MAP_SIZE, VEKT_LONG, nullptr},
        {VEKT_COLOR_MAP, VEKT_SHORT, &PngWriter::tagColorMap},
        {VEKT_PHOTOMETRIC, VEKT_LONG, nullptr},
        {VEKT_BITS_PER_SAMPLE, VEKT_LONG, &PngWriter::tagBitsPerSample},
        {VEKT_IMAGE_WIDTH, VEKT_LONG, &PngWriter::tagImageWidth},
        {VEKT_IMAGE_LENGTH, VEKT_LONG, &PngWriter::tagImageLength},
        {VEKT_COMPRESSION, VEKT_LONG, nullptr},
        {VEKT_ORIENTATION, VEKT_SHORT, nullptr},
        {VEKT_SAMPLES_PER_PIXEL, VEKT_LONG, nullptr},
        {VEKT_X_RESOLUTION, VEKT_RATIONAL, &PngWriter::tagXResolution},
        {VEKT_Y_RESOLUTION, VEKT_RATIONAL, &PngWriter::tagYResolution},
    };
    PngWriter* writer = page->writer;
    for (const WriteTag& tag : order) {
        rc = PngFindOrAddTag(page->tags, tag.id, tag.type, tag.handle ? &(writer->*tag.handle) : nullptr);
        if (rc != 0) return rc;
    }
    return 0;
}

}  // namespace

PngWriter* PngWriterCreate() {
    void* memory = VekMemAllocLocal(sizeof(PngWriter));
    return memory ? new (memory) PngWriter() : nullptr;
}

void PngWriterFree(PngWriter* writer) {
    if (!writer) return;
    for (uint8_t* buffer : {writer->outBuf, writer->row, writer->previousRow, writer->filtered}) {
        if (buffer) VekMemFree(buffer);
    }
    ZipStreamFree(writer->compressor);
    VekMemFreeLocal(writer);
}

int32_t PngOpenForWriting(PngInstance* instance, PngPage* page) {
    instance->headerWritten = 0;
    page->writer = PngWriterCreate();
    if (!page->writer) return VEK_E_NO_MEMORY;
    PngWriter& w = *page->writer;
    if (int32_t rc = MakeWriteTags(page)) return rc;
    w.outBuf = static_cast<uint8_t*>(VekMemAlloc(PNG_BUFFER_SIZE, VEK_MEM_ZERO));
    if (!w.outBuf) return VEK_E_NO_MEMORY;
    w.compressor = ZipStreamCreate(ZipStreamKind::Deflate, 0);
    if (w.compressor) ZipSetOutput(w.compressor, w.outBuf, PNG_BUFFER_SIZE);
    return 0;
}

int32_t PngWriteIhdr(PngInstance* instance, PngPage* page) {
    PngWriter& w = *page->writer;
    PngImageHeader& header = instance->header;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;
    int32_t rc = 0;
    if ((rc = VektTagGetValue(w.tagImageWidth, &width)) != 0) return rc;
    if ((rc = VektTagGetValue(w.tagImageLength, &height)) != 0) return rc;
    header.width = static_cast<uint32_t>(width);
    header.height = static_cast<uint32_t>(height);
    if ((rc = VektTagGetValue(w.tagBitsPerSample, &bits)) != 0) return rc;
    header.bitDepth = static_cast<uint8_t>(bits);
    int32_t samples = 1;
    int32_t photometric = 0;
    if ((rc = ReadOptionalLong(page, VEKT_SAMPLES_PER_PIXEL, 1, &samples)) != 0) return rc;
    w.channels = samples;
    if ((rc = ReadOptionalLong(page, VEKT_PHOTOMETRIC, 0, &photometric)) != 0) return rc;
    if (samples == 3)
        header.colorType = 2;
    else if (samples == 1)
        header.colorType = photometric == 3 ? 3 : 0;
    else
        return VEK_E_UNSUPPORTED;
    // A header the PNG format has no meaning for would make a file no reader
    // takes: refused before anything is written.
    if (width <= 0 || height <= 0 || !PngDepthFitsColorType(header.bitDepth, header.colorType))
        return VEK_E_UNSUPPORTED;
    // A row that cannot be held is refused before anything is written.
    int32_t rowBytes = 0;
    if ((rc = PngComputeRowBytes(header.width, header.bitDepth, samples, &rowBytes)) != 0) return rc;

    uint8_t* data = w.ihdrData;
    std::memset(data, 0, sizeof w.ihdrData);
    PngPut32(data, header.width);
    PngPut32(data + 4, header.height);
    data[8] = header.bitDepth;
    data[9] = header.colorType;
    if ((rc = PngWriteChunkStart(instance, w.crc, 13, PNG_CHUNK_IHDR)) != 0) return rc;
    if (PngWriteCrcBytes(instance, w.crc, data, 13) != 0) return VEK_E_PNG_WRITE;
    return PngWriteChunkEnd(instance, w.crc);
}

int32_t PngWritePlte(PngInstance* instance, PngPage* page) {
    PngWriter& w = *page->writer;
    int32_t bits = 0;
    int32_t photometric = 0;
    int32_t rc = 0;
    if ((rc = VektTagGetValue(w.tagBitsPerSample, &bits)) != 0) return rc;
    if ((rc = ReadOptionalLong(page, VEKT_PHOTOMETRIC, 0, &photometric)) != 0) return rc;
    if (photometric != 3) return 0;
    const int32_t exponent = bits & 31;
    if (exponent > PNG_MAX_PALETTE_BITS) return VEK_E_UNSUPPORTED;
    const int32_t n = 1 << exponent;

    // Every value is read before the chunk starts, so a missing one leaves no half chunk.
    uint8_t palette[3 * 256];
    for (int32_t i = 0; i < n; ++i)
        for (int32_t c = 0; c < 3; ++c) {
            uint16_t value = 0;
            if ((rc = VektTagGetValues(w.tagColorMap, c * n + i, VEKT_SHORT, 1, &value)) != 0) return rc;
            palette[3 * i + c] = static_cast<uint8_t>(value >> 8);
        }
    if ((rc = PngWriteChunkStart(instance, w.crc, static_cast<uint32_t>(3 * n), PNG_CHUNK_PLTE)) != 0)
        return rc;
    for (int32_t i = 0; i < n; ++i)
        if (PngWriteCrcBytes(instance, w.crc, palette + 3 * i, 3) != 0) return VEK_E_PNG_WRITE;
    return PngWriteChunkEnd(instance, w.crc);
}

int32_t PngWritePhys(PngInstance* instance, PngPage* page) {
    PngWriter& w = *page->writer;
    uint32_t x = 0;
    uint32_t y = 0;
    // Without readable resolution values the file carries no pHYs chunk.
    if (ReadResolution(w.tagXResolution, &x) != 0 || ReadResolution(w.tagYResolution, &y) != 0) return 0;
    uint8_t data[9];
    PngPut32(data, x);
    PngPut32(data + 4, y);
    data[8] = 1;  // unit: metre
    int32_t rc = PngWriteChunkStart(instance, w.crc, 9, PNG_CHUNK_PHYS);
    if (rc != 0) return rc;
    if (PngWriteCrcBytes(instance, w.crc, data, 9) != 0) return VEK_E_PNG_WRITE;
    return PngWriteChunkEnd(instance, w.crc);
}

int32_t PngFlushCompressed(PngPage* page, const uint8_t* bytes, int32_t count, bool finish) {
    PngWriter& w = *page->writer;
    PngInstance* instance = page->instance;
    if (!w.compressor) return PngFail(instance, VEK_E_GENERAL);  // page open could not make a compressor
    ZipSetInput(w.compressor, bytes, count);
    for (;;) {
        const ZipResult result = ZipCompressStream(w.compressor);
        if (result == ZIP_NEED_INPUT) return 0;
        if (result != ZIP_OUTPUT_FULL && !(result == ZIP_STREAM_END && finish))
            return PngFail(instance, PngEngineFailureCode(result));
        const int32_t ready = result == ZIP_OUTPUT_FULL
                                  ? PNG_BUFFER_SIZE
                                  : ZipOutputUsed(w.compressor);
        if (ready > 0) {
            if (PngWriteCrcBytes(instance, w.crc, w.outBuf, static_cast<uint16_t>(ready)) != 0)
                return PngFail(instance, VEK_E_PNG_WRITE);
            w.idatBytes += ready;
        }
        if (result == ZIP_STREAM_END) return 0;
        ZipSetOutput(w.compressor, w.outBuf, PNG_BUFFER_SIZE);
    }
}

int32_t PngCompressRow(PngPage* page) {
    PngWriter& w = *page->writer;
    // row[0] is the filter byte 0; rowBytes + 1 fits (PngComputeRowBytes).
    if (!w.filtered) return PngFlushCompressed(page, w.row, w.rowBytes + 1, false);
    PngFilterRow(&w.filter, w.row + 1, w.previousRow + 1, w.filtered);
    return PngFlushCompressed(page, w.filtered, w.rowBytes + 1, false);
}

namespace {

// The write proper, after the entry point's checks; -1 with the instance's
// lastError set, or VEK_E_PNG_WRITE when the IDAT header cannot be written.
// Bytes beyond row ImageLength are left out; *excess tells whether there were
// any.
int32_t WriteRows(PngInstance* instance, PngPage* page, const void* buffer, int32_t count, bool* excess) {
    PngWriter& w = *page->writer;
    const int32_t idatAtEntry = w.idatBytes;
    // The page's own flag, not only the instance's: rows need this page's buffers.
    if (!instance->headerWritten || !w.idatHeaderRecorded) {
        const int32_t rc = BeginImage(instance, page);
        if (rc != 0) return rc;
    }
    // A stream that is not where the page left it would get the rows in the wrong place.
    if (PngSeekTo(instance, instance->position) != 0) return PngFail(instance, VEK_E_SEEK_FAILED);

    const uint64_t room = w.rowsWritten >= w.rowsAnnounced
                              ? 0
                              : uint64_t(w.rowsAnnounced - w.rowsWritten) * uint64_t(w.rowBytes) -
                                    uint64_t(w.rowFill);
    *excess = uint64_t(count) > room;
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    int32_t remaining = *excess ? static_cast<int32_t>(room) : count;
    while (remaining > 0) {
        const int32_t n = std::min(w.rowBytes - w.rowFill, remaining);
        std::memcpy(w.row + 1 + w.rowFill, in, static_cast<size_t>(n));
        w.rowFill += n;
        in += n;
        remaining -= n;
        if (w.rowFill < w.rowBytes) break;
        if (PngCompressRow(page) != 0) return VEK_E_GENERAL;
        w.rowFill = 0;
        ++w.rowsWritten;
        std::swap(w.row, w.previousRow);
    }
    return w.idatBytes - idatAtEntry;
}

}  // namespace

}  // namespace vek

using namespace vek;

extern "C" int32_t VEK_CALL VekPngPageWrite(PngPage* page, const void* buffer, int32_t count) {
    if (!page || page->released || count < 0 || (!buffer && count > 0)) return VEK_E_INVALID_PARAM;
    PngInstance* instance = page->instance;
    if (!page->writer) return PngFail(instance, VEK_E_UNSUPPORTED);  // a page being read
    PngWriter& w = *page->writer;
    if (w.writeError != 0) return PngFail(instance, w.writeError);
    bool excess = false;
    const int32_t result = WriteRows(instance, page, buffer, count, &excess);
    if (result < 0) {
        w.writeError = PngFailureCode(instance, result);
        return result;
    }
    // The rows the image takes are in; the rest is refused, the page stays good.
    return excess ? PngFail(instance, VEK_E_NO_MORE_DATA) : result;
}
