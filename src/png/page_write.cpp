// Page write: the write branch of page open, the header chunks written by
// the first VekPngPageWrite, and the rows, each behind filter byte 0, going
// through the compressor into the one IDAT chunk.
//
// The IDAT chunk header is written with length 0 and rewritten at close,
// when the compressed length is known. A page that fails once (a header
// chunk, the IDAT header, memory, the compressor or a write) remembers the
// failure in writeError and refuses every later row, so that its close never
// completes a broken file.
//
// The image takes exactly ImageLength rows: bytes beyond them are refused
// (the call fails with -1 and -4522, none of them is written), which leaves
// the page as good as it was, so that its close still completes the file.
#include <algorithm>
#include <cstring>

#include "io/io_table.h"
#include "memory/blocks.h"
#include "png/chunks.h"
#include "png/engine_codes.h"
#include "png/page.h"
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
// result is VekPngPageWrite's: 0, -4512 for the IDAT header (lastError
// unchanged), or -1.
int32_t BeginImage(PngInstance* instance, PngPage* page) {
    int32_t rc = WriteHeaderChunks(instance, page);
    if (rc != 0) return PngFail(instance, rc);

    page->idatHeaderPos = instance->position;
    // Length 0 for now; the close writes the real one here.
    if (PngWriteChunkStart(instance, page->crc, 0, PNG_CHUNK_IDAT) != 0) return VEK_E_PNG_WRITE;
    page->idatHeaderRecorded = 1;
    page->dataStart = instance->position;
    if (PngSeekTo(instance, page->dataStart) != 0) return PngFail(instance, VEK_E_SEEK_FAILED);
    instance->headerWritten = 1;

    const PngImageHeader& header = instance->header;
    rc = PngComputeRowBytes(header.width, header.bitDepth, page->channels, &page->rowBytes);
    if (rc != 0) return PngFail(instance, rc);
    page->rowsAnnounced = header.height;
    page->rowsWritten = 0;
    // A page started again (another page opened for writing cleared
    // headerWritten) gives up its old rows: the row size may have changed.
    for (uint8_t** row : {&page->rowA, &page->rowB}) {
        if (*row) VekMemFree(*row);
        *row = nullptr;
    }
    page->rowPos = 0;
    // Each row is held behind its filter byte 0 (which the zero fill puts
    // there), so that filter byte and row reach the compressor in one call.
    const size_t size = static_cast<size_t>(page->rowBytes) + 1;
    page->rowA = static_cast<uint8_t*>(VekMemAlloc(size, VEK_MEM_ZERO));
    page->rowB = static_cast<uint8_t*>(VekMemAlloc(size, VEK_MEM_ZERO));
    if (!page->rowA || !page->rowB) return PngFail(instance, VEK_E_NO_MEMORY);
    return 0;
}

}  // namespace

int32_t PngMakeWriteTags(PngPage* page) {
    int32_t rc = VektTagListCreate(&page->tags);
    if (rc != 0) {
        page->tags = nullptr;
        return rc;
    }
    struct WriteTag {
        int32_t id;
        int32_t type;
        VektTag PngPage::*handle;
    };
    static const WriteTag order[] = {
        {VEKT_COLOR_MAP_SIZE, VEKT_LONG, &PngPage::tagColorMapSize},
        {VEKT_COLOR_MAP, VEKT_SHORT, &PngPage::tagColorMap},
        {VEKT_PHOTOMETRIC, VEKT_LONG, &PngPage::tagPhotometric},
        {VEKT_BITS_PER_SAMPLE, VEKT_LONG, &PngPage::tagBitsPerSample},
        {VEKT_IMAGE_WIDTH, VEKT_LONG, &PngPage::tagImageWidth},
        {VEKT_IMAGE_LENGTH, VEKT_LONG, &PngPage::tagImageLength},
        {VEKT_COMPRESSION, VEKT_LONG, nullptr},
        {VEKT_ORIENTATION, VEKT_SHORT, nullptr},
        {VEKT_SAMPLES_PER_PIXEL, VEKT_LONG, &PngPage::tagSamplesPerPixel},
        {VEKT_X_RESOLUTION, VEKT_RATIONAL, &PngPage::tagXResolution},
        {VEKT_Y_RESOLUTION, VEKT_RATIONAL, &PngPage::tagYResolution},
    };
    for (const WriteTag& tag : order) {
        rc = PngFindOrAddTag(page->tags, tag.id, tag.type, tag.handle ? &(page->*tag.handle) : nullptr);
        if (rc != 0) return rc;
    }
    return 0;
}

void PngCreateCompressor(PngPage* page) {
    page->stream = ZipStreamCreate(ZipStreamKind::Deflate, 0);
    if (!page->stream) return;  // the first complete row then fails
    ZipSetOutput(page->stream, page->outBuf, PNG_BUFFER_SIZE);
}

int32_t PngWriteIhdr(PngInstance* instance, PngPage* page) {
    PngImageHeader& header = instance->header;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;
    int32_t rc = 0;
    if ((rc = VektTagGetValue(page->tagImageWidth, &width)) != 0) return rc;
    if ((rc = VektTagGetValue(page->tagImageLength, &height)) != 0) return rc;
    header.width = static_cast<uint32_t>(width);
    header.height = static_cast<uint32_t>(height);
    if ((rc = VektTagGetValue(page->tagBitsPerSample, &bits)) != 0) return rc;
    header.bitDepth = static_cast<uint8_t>(bits);
    int32_t samples = 1;
    int32_t photometric = 0;
    if ((rc = ReadOptionalLong(page, VEKT_SAMPLES_PER_PIXEL, 1, &samples)) != 0) return rc;
    page->channels = samples;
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

    uint8_t* data = page->ihdrData;
    std::memset(data, 0, sizeof page->ihdrData);
    PngPut32(data, header.width);
    PngPut32(data + 4, header.height);
    data[8] = header.bitDepth;
    data[9] = header.colorType;
    if ((rc = PngWriteChunkStart(instance, page->crc, 13, PNG_CHUNK_IHDR)) != 0) return rc;
    if (PngWriteCrcBytes(instance, page->crc, data, 13) != 0) return VEK_E_PNG_WRITE;
    return PngWriteChunkEnd(instance, page->crc);
}

int32_t PngWritePlte(PngInstance* instance, PngPage* page) {
    int32_t bits = 0;
    int32_t photometric = 0;
    int32_t rc = 0;
    if ((rc = VektTagGetValue(page->tagBitsPerSample, &bits)) != 0) return rc;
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
            if ((rc = VektTagGetValues(page->tagColorMap, c * n + i, VEKT_SHORT, 1, &value)) != 0) return rc;
            palette[3 * i + c] = static_cast<uint8_t>(value >> 8);
        }
    if ((rc = PngWriteChunkStart(instance, page->crc, static_cast<uint32_t>(3 * n), PNG_CHUNK_PLTE)) != 0)
        return rc;
    for (int32_t i = 0; i < n; ++i)
        if (PngWriteCrcBytes(instance, page->crc, palette + 3 * i, 3) != 0) return VEK_E_PNG_WRITE;
    return PngWriteChunkEnd(instance, page->crc);
}

int32_t PngWritePhys(PngInstance* instance, PngPage* page) {
    uint32_t x = 0;
    uint32_t y = 0;
    // Without readable resolution values the file carries no pHYs chunk.
    if (ReadResolution(page->tagXResolution, &x) != 0 || ReadResolution(page->tagYResolution, &y) != 0) return 0;
    uint8_t data[9];
    PngPut32(data, x);
    PngPut32(data + 4, y);
    data[8] = 1;  // unit: metre
    int32_t rc = PngWriteChunkStart(instance, page->crc, 9, PNG_CHUNK_PHYS);
    if (rc != 0) return rc;
    if (PngWriteCrcBytes(instance, page->crc, data, 9) != 0) return VEK_E_PNG_WRITE;
    return PngWriteChunkEnd(instance, page->crc);
}

int32_t PngFlushCompressed(PngPage* page, const uint8_t* bytes, int32_t count, bool finish) {
    PngInstance* instance = page->instance;
    if (!page->stream) return PngFail(instance, VEK_E_GENERAL);  // page open could not make a compressor
    ZipSetInput(page->stream, bytes, count);
    for (;;) {
        const ZipResult result = ZipCompressStream(page->stream);
        if (result == ZIP_NEED_INPUT) return 0;
        if (result != ZIP_OUTPUT_FULL && !(result == ZIP_STREAM_END && finish))
            return PngFail(instance, PngEngineFailureCode(result));
        const int32_t ready = result == ZIP_OUTPUT_FULL
                                  ? PNG_BUFFER_SIZE
                                  : ZipOutputUsed(page->stream);
        if (ready > 0) {
            if (PngWriteCrcBytes(instance, page->crc, page->outBuf, static_cast<uint16_t>(ready)) != 0)
                return PngFail(instance, VEK_E_PNG_WRITE);
            page->idatBytes += ready;
        }
        if (result == ZIP_STREAM_END) return 0;
        ZipSetOutput(page->stream, page->outBuf, PNG_BUFFER_SIZE);
    }
}

namespace {

// The write proper, after the entry point's checks; -1 with the instance's
// lastError set, or -4512 when the IDAT header cannot be written. Bytes
// beyond row ImageLength are left out; *excess tells whether there were any.
int32_t WriteRows(PngInstance* instance, PngPage* page, const void* buffer, int32_t count, bool* excess) {
    const int32_t idatAtEntry = page->idatBytes;
    // The page's own flag, not only the instance's: rows need this page's buffers.
    if (!instance->headerWritten || !page->idatHeaderRecorded) {
        const int32_t rc = BeginImage(instance, page);
        if (rc != 0) return rc;
    }
    // A stream that is not where the page left it would get the rows in the wrong place.
    if (PngSeekTo(instance, instance->position) != 0) return PngFail(instance, VEK_E_SEEK_FAILED);

    const uint64_t room = page->rowsWritten >= page->rowsAnnounced
                              ? 0
                              : uint64_t(page->rowsAnnounced - page->rowsWritten) * uint64_t(page->rowBytes) -
                                    uint64_t(page->rowPos);
    *excess = uint64_t(count) > room;
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    int32_t remaining = *excess ? static_cast<int32_t>(room) : count;
    while (remaining > 0) {
        const int32_t n = std::min(page->rowBytes - page->rowPos, remaining);
        std::memcpy(page->rowA + 1 + page->rowPos, in, static_cast<size_t>(n));
        page->rowPos += n;
        in += n;
        remaining -= n;
        if (page->rowPos < page->rowBytes) break;
        // rowA[0] is the filter byte 0; rowBytes + 1 fits (PngComputeRowBytes).
        if (PngFlushCompressed(page, page->rowA, page->rowBytes + 1, false) != 0) return VEK_E_GENERAL;
        page->rowPos = 0;
        ++page->rowsWritten;
        std::swap(page->rowA, page->rowB);
    }
    return page->idatBytes - idatAtEntry;
}

}  // namespace

}  // namespace vek

using namespace vek;

extern "C" int32_t VEK_CALL VekPngPageWrite(PngPage* page, const void* buffer, int32_t count) {
    if (!page || page->released || count < 0 || (!buffer && count > 0)) return VEK_E_INVALID_PARAM;
    PngInstance* instance = page->instance;
    if (!PngIsWriteMode(page->openMode)) return PngFail(instance, VEK_E_UNSUPPORTED);
    if (page->writeError != 0) return PngFail(instance, page->writeError);
    bool excess = false;
    const int32_t result = WriteRows(instance, page, buffer, count, &excess);
    if (result < 0) {
        page->writeError = PngFailureCode(instance, result);
        return result;
    }
    // The rows the image takes are in; the rest is refused, the page stays good.
    return excess ? PngFail(instance, VEK_E_NO_MORE_DATA) : result;
}
