// Page read: compressed bytes from consecutive IDAT chunks go through the
// decoder into outBuf, 8192 decoded bytes at a time; rows are assembled in
// rowB, unfiltered against rowA (the row above), stripped of alpha and
// copied to the caller. Only two row buffers exist for the whole image.
#include <algorithm>
#include <cstring>

#include "io/io_table.h"
#include "png/chunks.h"
#include "png/page.h"
#include "vekpng/vekpng.h"
#include "zip/zip.h"

namespace vek {

namespace {

int32_t Fail(PngInstance* instance, int32_t code) {
    instance->lastError = code;
    return VEK_E_GENERAL;
}

// Points the decoder's output at the whole of outBuf again.
void ResetOutput(PngPage* page) { ZipSetOutput(&page->stream, page->outBuf, PNG_BUFFER_SIZE); }

// Gray with alpha keeps byte 0 of every 2, RGB with alpha bytes 0..2 of every 4.
void DeliverDroppingAlpha(PngPage* page, uint8_t colorType, uint32_t& wanted, uint8_t*& out) {
    const uint8_t* row = page->rowB;
    int32_t at = page->rowBytes - page->pendingBytes;
    int32_t index = page->sampleIndex;
    while (wanted > 0 && at < page->rowBytes) {
        if (index == 3) {
            index = 0;
        } else {
            *out++ = row[at];
            --wanted;
            index = colorType == 4 ? 3 : index + 1;
        }
        ++at;
    }
    page->pendingBytes = page->rowBytes - at;
    page->sampleIndex = index;
}

// Reads the next piece of compressed data into inBuf and hands it to the decoder.
int32_t FeedDecoder(PngInstance* instance, PngPage* page) {
    if (instance->position >= instance->endMark) return Fail(instance, VEK_E_NO_MORE_DATA);
    const int32_t asked = std::min(page->inBufSize, std::max(page->idatRemaining, 0));
    int32_t got = asked > 0 ? IoRead(instance->ioTable, instance->handle, page->inBuf, asked) : 0;
    got = std::clamp(got, 0, asked);
    instance->position += got;
    // A stream that stops short before its end would otherwise be asked again forever.
    if (got < asked && instance->position < instance->endMark) return Fail(instance, VEK_E_SHORT_READ);
    ZipSetInput(&page->stream, page->inBuf, got);
    page->idatRemaining -= got;
    if (page->idatRemaining == 0) {
        const int32_t rc = PngNextIdat(instance, page);
        if (rc != 0) return Fail(instance, rc);
    }
    return 0;
}

}  // namespace

int32_t PngNextIdat(PngInstance* instance, PngPage* page) {
    // The CRC of the chunk just read (never verified) and the next header.
    uint8_t bytes[12];
    const int32_t got = IoRead(instance->ioTable, instance->handle, bytes, 12);
    const int32_t obtained = std::clamp(got, 0, 12);
    instance->position += obtained;
    if (obtained < 12) return instance->position < instance->endMark ? VEK_E_SHORT_READ : 0;
    const uint32_t length = PngGet32(bytes + 4);
    if (PngGet32(bytes + 8) != PNG_CHUNK_IDAT) return 0;
    if (length > PNG_MAX_CHUNK_LENGTH) return VEK_E_UNSUPPORTED;
    page->idatRemaining = static_cast<int32_t>(length);
    return 0;
}

int32_t PngDeliverRows(PngPage* page, uint32_t& wanted, uint8_t*& out) {
    const uint8_t colorType = page->instance->header.colorType;
    while (wanted > 0) {
        if (page->pendingBytes == 0) {
            if (page->rowPos >= page->outAvail) return 0;  // more decoded data needed
            if (page->expectFilter) {
                const uint8_t filter = page->outBuf[page->rowPos++];
                if (filter > 4) {
                    page->filterType = 0;
                    page->instance->lastError = VEK_E_UNSUPPORTED;
                    return VEK_E_GENERAL;
                }
                page->filterType = filter;
                page->expectFilter = 0;
                page->rowFill = 0;
                continue;
            }
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(
                {page->rowBytes - page->rowFill, page->outAvail - page->rowPos, int64_t(wanted)}));
            std::memcpy(page->rowB + page->rowFill, page->outBuf + page->rowPos, static_cast<size_t>(n));
            page->rowPos += n;
            page->rowFill += n;
            if (page->rowFill == page->rowBytes) {
                PngUnfilterRow(page->rowB, page->filterType, page->rowA, page->channels, page->rowBytes);
                page->pendingBytes = page->rowBytes;
                page->sampleIndex = 0;
            }
            continue;
        }
        if (colorType == 4 || colorType == 6) {
            DeliverDroppingAlpha(page, colorType, wanted, out);
        } else {
            const uint32_t n = std::min(static_cast<uint32_t>(page->pendingBytes), wanted);
            std::memcpy(out, page->rowB + (page->rowBytes - page->pendingBytes), n);
            out += n;
            wanted -= n;
            page->pendingBytes -= static_cast<int32_t>(n);
        }
        if (page->pendingBytes == 0) {
            // The finished row becomes the row above the next one.
            std::swap(page->rowA, page->rowB);
            page->expectFilter = 1;
        }
    }
    return 0;
}

}  // namespace vek

using namespace vek;

extern "C" int32_t VEK_CALL VekPngPageRead(PngPage* page, void* buffer, uint32_t count) {
    if (!page || (!buffer && count > 0)) return VEK_E_INVALID_PARAM;
    PngInstance* instance = page->instance;
    if (PngIsWriteMode(page->openMode)) return Fail(instance, VEK_E_UNSUPPORTED);
    if (page->endOfStream && page->rowPos >= page->outAvail && page->pendingBytes == 0)
        return Fail(instance, VEK_E_NO_MORE_DATA);

    instance->position = IoSeek(instance->ioTable, instance->handle, instance->position, 0);

    // The result is a signed count: one call delivers at most 2^31 - 1 bytes.
    const uint32_t asked = std::min<uint32_t>(count, INT32_MAX);
    uint32_t wanted = asked;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    if (PngDeliverRows(page, wanted, out) != 0) return VEK_E_GENERAL;

    while (wanted > 0 && !page->endOfStream) {
        if (!page->inflating || !page->stream.state) return Fail(instance, VEK_E_GENERAL);
        page->decodeStarted = 1;
        const int32_t result = ZipInflateStream(&page->stream);
        if (result == ZIP_NEED_INPUT) {
            // Decoded bytes stay in outBuf: output accumulates over several calls.
            if (FeedDecoder(instance, page) != 0) return VEK_E_GENERAL;
            continue;
        }
        if (result != ZIP_OUTPUT_FULL && result != ZIP_STREAM_END) return Fail(instance, VEK_E_GENERAL);
        if (result == ZIP_STREAM_END) page->endOfStream = 1;
        page->outAvail = static_cast<int32_t>(page->stream.outputPos - page->stream.outputStart);
        page->rowPos = 0;
        ResetOutput(page);
        if (PngDeliverRows(page, wanted, out) != 0) return VEK_E_GENERAL;
    }
    return static_cast<int32_t>(asked - wanted);
}
