// Page read: compressed bytes from consecutive IDAT chunks go through the
// decoder into outBuf, 8192 decoded bytes at a time; rows are unfiltered
// into rowB against rowA (the row above), straight from outBuf when a row
// lies there whole, else once assembled in rowB; converted when the file's
// depth has no page form, stripped of alpha and copied to the caller. Only
// two row buffers (and the converted row) exist for the whole image, except
// for interlaced images, which are decoded whole first (interlace.cpp).
//
// A failure ends the page's reading: it is remembered in readError and
// every later read repeats it until VekPngPageReset. Rows are never lost to
// it: a read that has delivered bytes before meeting a failure returns them,
// and the next read reports the failure. When decoding itself ends early
// (the data runs out, the chunk after it is malformed, the decoder refuses
// what follows), every row that decoded before is still delivered, whatever
// the sizes of the reads, before reads fail; a failure met after the last
// row of ImageLength is none. Only a checksum that differs, when they are
// verified, keeps back what is in hand.
//
// The next chunk header is looked at only when the decoder asks for more
// input: whatever comes after the image data matters only while rows are
// missing.
#include <algorithm>
#include <cstring>

#include "io/io_table.h"
#include "memory/blocks.h"
#include "png/chunks.h"
#include "png/engine_codes.h"
#include "png/page.h"
#include "png/sample_convert.h"
#include "vekpng/vekpng.h"
#include "zip/zip.h"

namespace vek {

namespace {

// Points the decoder's output at the whole of outBuf again.
void ResetOutput(PngPage* page) { ZipSetOutput(page->stream, page->outBuf, PNG_BUFFER_SIZE); }

// Gray with alpha keeps byte 0 of every 2, RGB with alpha bytes 0..2 of every 4.
void DeliverDroppingAlpha(PngPage* page, uint8_t colorType, uint32_t& wanted, uint8_t*& out) {
    const uint8_t* row = page->deliverRow;
    int32_t at = page->deliverLength - page->pendingBytes;
    int32_t index = page->sampleIndex;
    // Whole pixels first, while more than one pixel's colour is wanted: the
    // byte loop below would skip each alpha sample the same way. The last
    // pixel goes through that loop, which leaves a request that ends on a
    // pixel's colour stopping before its alpha, as it always has.
    if (index == 0) {
        const int32_t stored = colorType == 4 ? 2 : 4;
        const uint32_t kept = colorType == 4 ? 1u : 3u;
        const int32_t whole = (page->deliverLength - at) / stored;
        const int32_t pixels = static_cast<int32_t>(
            std::min<uint32_t>(static_cast<uint32_t>(whole), wanted > kept ? (wanted - 1) / kept : 0u));
        const uint8_t* from = row + at;
        if (colorType == 4) {
            for (int32_t i = 0; i < pixels; ++i) out[i] = from[2 * i];
        } else {
            // Four bytes at a time, the fourth (alpha) overwritten by the next
            // pixel; the last pixel's three alone, so nothing lands past them.
            int32_t i = 0;
            for (; i + 1 < pixels; ++i) std::memcpy(out + 3 * i, from + 4 * i, 4);
            if (i < pixels) std::memcpy(out + 3 * i, from + 4 * i, 3);
        }
        out += size_t(pixels) * kept;
        wanted -= uint32_t(pixels) * kept;
        at += pixels * stored;
    }
    while (wanted > 0 && at < page->deliverLength) {
        if (index == 3) {
            index = 0;
        } else {
            *out++ = row[at];
            --wanted;
            index = colorType == 4 ? 3 : index + 1;
        }
        ++at;
    }
    page->pendingBytes = page->deliverLength - at;
    page->sampleIndex = index;
}

// Makes an unfiltered file row the row being delivered, converted first when
// the file's depth has no page form.
void StartDelivery(PngPage* page, const uint8_t* fileRow) {
    if (page->rowOut) {
        const PngImageHeader& header = page->instance->header;
        PngConvertRow(fileRow, page->rowOut, header.width, page->fileBitDepth, header.colorType);
        page->deliverRow = page->rowOut;
        page->deliverLength = page->deliveredRowBytes;
    } else {
        page->deliverRow = fileRow;
        page->deliverLength = page->rowBytes;
    }
    page->pendingBytes = page->deliverLength;
    page->sampleIndex = 0;
}

// No row is left to deliver: ImageLength rows are out, or the decoded data
// ended (an interlaced image whose passes are incomplete has no rows).
bool Exhausted(const PngPage* page) {
    if (page->pendingBytes != 0) return false;
    if (page->rowsDelivered >= page->instance->header.height) return true;
    if (!page->endOfStream) return false;
    return page->interlaced ? !page->interlace.complete : page->rowPos >= page->outAvail;
}

// Whether more decoded data can still make rows, or, when checksums are
// verified, is still to be checked.
bool NeedsDecodedData(const PngPage* page) {
    if (page->endOfStream) return false;
    if (page->verify) return true;
    return page->rowsDelivered < page->instance->header.height && !(page->interlaced && page->interlace.complete);
}

// Verifying, the last row goes out only once the stream has been decoded
// to its end and every checksum on the way has matched: a host that stops
// after ImageLength rows has then had them all checked.
bool WithheldForTheCheck(const PngPage* page) {
    return page->verify && !page->endOfStream && page->rowsDelivered + 1 >= page->instance->header.height;
}

// Reads the next piece of compressed data into inBuf and hands it to the
// decoder, which has used up everything before it: 0 or the failure's code.
int32_t FeedDecoder(PngInstance* instance, PngPage* page) {
    if (instance->position >= instance->endMark) return VEK_E_NO_MORE_DATA;
    if (page->idatRemaining <= 0) {
        const int32_t rc = PngNextIdat(instance, page);
        if (rc != 0) return rc;
    }
    const int32_t asked = std::min(page->inBufSize, std::max(page->idatRemaining, 0));
    const int32_t got = asked > 0 ? PngReadSome(instance, page->inBuf, static_cast<uint16_t>(asked)) : 0;
    // A stream that stops short before its end would otherwise be asked again forever.
    if (got < asked && instance->position < instance->endMark) return VEK_E_SHORT_READ;
    if (page->verify) page->idatCrc = PngCrcUpdate(page->idatCrc, page->inBuf, static_cast<size_t>(got));
    ZipSetInput(page->stream, page->inBuf, got);
    page->idatRemaining -= got;
    return 0;
}

// Verifying, once the compressed stream has ended: the rest of its IDAT
// chunk and the chunk's CRC, before the last rows go out.
int32_t FinishIdatCrc(PngInstance* instance, PngPage* page) {
    if (!page->idatCrcOpen) return 0;
    while (page->idatRemaining > 0) {
        const int32_t asked = std::min(page->inBufSize, page->idatRemaining);
        if (PngReadBytes(instance, page->inBuf, static_cast<uint16_t>(asked)) != 0) return VEK_E_SHORT_READ;
        page->idatCrc = PngCrcUpdate(page->idatCrc, page->inBuf, static_cast<size_t>(asked));
        page->idatRemaining -= asked;
    }
    uint8_t crc[4];
    if (PngReadBytes(instance, crc, 4) != 0) return VEK_E_SHORT_READ;
    page->idatCrcOpen = 0;
    return PngGet32(crc) == ~page->idatCrc ? 0 : VEK_E_CHECKSUM;
}

// Makes the decoded bytes in outBuf available and hands out the rows they
// complete: 0, or -1 with lastError set.
int32_t TakeDecoded(PngPage* page, uint32_t& wanted, uint8_t*& out) {
    page->outAvail = ZipOutputUsed(page->stream);
    page->rowPos = 0;
    ResetOutput(page);
    if (page->interlaced && PngInterlaceConsume(page) != 0) return VEK_E_GENERAL;
    return PngDeliverRows(page, wanted, out) != 0 ? VEK_E_GENERAL : 0;
}

// Decoding has ended with `code`: what decoded before still makes rows,
// unless the failure is a checksum that differs. 0, or -1 with lastError set.
int32_t EndDecoding(PngPage* page, int32_t code, uint32_t& wanted, uint8_t*& out) {
    if (code == VEK_E_CHECKSUM) return PngFail(page->instance, code);
    page->decodeError = code;
    return TakeDecoded(page, wanted, out);
}

}  // namespace

void PngStartIdatCrc(PngPage* page) {
    uint8_t type[4];
    PngPut32(type, PNG_CHUNK_IDAT);
    page->idatCrc = PngCrcUpdate(0xFFFFFFFFu, type, 4);
    page->idatCrcOpen = 1;
}

int32_t PngNextIdat(PngInstance* instance, PngPage* page) {
    // The CRC of the chunk just read (verified when asked for) and the next header.
    uint8_t bytes[12];
    const int32_t obtained = PngReadSome(instance, bytes, 12);
    if (obtained < 12) return instance->position < instance->endMark ? VEK_E_SHORT_READ : 0;
    if (page->verify && page->idatCrcOpen && PngGet32(bytes) != ~page->idatCrc) return VEK_E_CHECKSUM;
    page->idatCrcOpen = 0;
    const uint32_t length = PngGet32(bytes + 4);
    if (PngGet32(bytes + 8) != PNG_CHUNK_IDAT) return 0;
    if (length > PNG_MAX_CHUNK_LENGTH) return VEK_E_UNSUPPORTED;
    page->idatRemaining = static_cast<int32_t>(length);
    if (page->verify) PngStartIdatCrc(page);
    return 0;
}

int32_t PngTakeFilterType(PngPage* page) {
    const uint8_t filter = page->outBuf[page->rowPos++];
    if (filter > 4) {
        page->filterType = 0;
        return PngFail(page->instance, VEK_E_UNSUPPORTED);
    }
    page->filterType = filter;
    page->expectFilter = 0;
    page->rowFill = 0;
    return 0;
}

int32_t PngDeliverRows(PngPage* page, uint32_t& wanted, uint8_t*& out) {
    const uint8_t colorType = page->instance->header.colorType;
    const bool dropAlpha = !page->rowOut && (colorType == 4 || colorType == 6);
    while (wanted > 0) {
        if (page->pendingBytes == 0) {
            if (page->rowsDelivered >= page->instance->header.height) return 0;  // the image is complete
            if (page->interlaced) {
                if (!page->interlace.complete) return 0;
                StartDelivery(page, page->interlace.image + size_t(page->rowsDelivered) * size_t(page->rowBytes));
                continue;
            }
            if (page->rowPos >= page->outAvail) return 0;  // more decoded data needed
            if (page->expectFilter) {
                if (PngTakeFilterType(page) != 0) return VEK_E_GENERAL;
                continue;
            }
            if (page->rowFill == 0 && page->outAvail - page->rowPos >= page->rowBytes) {
                // The whole row is decoded: unfiltered from outBuf, not copied first.
                PngUnfilterRowFrom(page->rowB, page->outBuf + page->rowPos, page->filterType, page->rowA,
                                   page->filterDistance, page->rowBytes);
                page->rowPos += page->rowBytes;
                page->rowFill = page->rowBytes;
                StartDelivery(page, page->rowB);
                continue;
            }
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(
                {page->rowBytes - page->rowFill, page->outAvail - page->rowPos, int64_t(wanted)}));
            std::memcpy(page->rowB + page->rowFill, page->outBuf + page->rowPos, static_cast<size_t>(n));
            page->rowPos += n;
            page->rowFill += n;
            if (page->rowFill == page->rowBytes) {
                PngUnfilterRow(page->rowB, page->filterType, page->rowA, page->filterDistance, page->rowBytes);
                StartDelivery(page, page->rowB);
            }
            continue;
        }
        if (WithheldForTheCheck(page)) return 0;
        if (dropAlpha) {
            DeliverDroppingAlpha(page, colorType, wanted, out);
        } else {
            const uint32_t n = std::min(static_cast<uint32_t>(page->pendingBytes), wanted);
            std::memcpy(out, page->deliverRow + (page->deliverLength - page->pendingBytes), n);
            out += n;
            wanted -= n;
            page->pendingBytes -= static_cast<int32_t>(n);
        }
        if (page->pendingBytes == 0) {
            ++page->rowsDelivered;
            if (!page->interlaced) {
                // The finished row becomes the row above the next one.
                std::swap(page->rowA, page->rowB);
                page->expectFilter = 1;
            }
        }
    }
    return 0;
}

namespace {

// Delivers rows until nothing more is wanted or no more can come, decoding
// as needed: 0, or -1 with the instance's lastError set.
int32_t DeliverAndDecode(PngPage* page, uint32_t& wanted, uint8_t*& out) {
    PngInstance* instance = page->instance;
    if (PngDeliverRows(page, wanted, out) != 0) return VEK_E_GENERAL;
    while (wanted > 0 && NeedsDecodedData(page)) {
        if (page->decodeError != 0) {
            // Decoding has ended: what the decoder still queues, then the failure.
            if (page->drained) return PngFail(instance, page->decodeError);
            ResetOutput(page);
            if (ZipInflateDrainStream(page->stream) != ZIP_OUTPUT_FULL) page->drained = 1;
            if (TakeDecoded(page, wanted, out) != 0) return VEK_E_GENERAL;
            continue;
        }
        if (!page->stream) return PngFail(instance, VEK_E_GENERAL);  // page open could not make a decoder
        if (page->interlaced && !page->interlace.image) {
            // Bounded at page open; allocated only once rows are wanted.
            const size_t bytes = size_t(page->rowBytes) * size_t(instance->header.height);
            page->interlace.image = static_cast<uint8_t*>(VekMemAlloc(bytes, VEK_MEM_ZERO));
            if (!page->interlace.image) return PngFail(instance, VEK_E_NO_MEMORY);
        }
        page->decodeStarted = 1;
        const ZipResult result = ZipInflateStream(page->stream);
        if (result == ZIP_NEED_INPUT) {
            // Decoded bytes stay in outBuf: output accumulates over several calls.
            const int32_t rc = FeedDecoder(instance, page);
            if (rc != 0 && EndDecoding(page, rc, wanted, out) != 0) return VEK_E_GENERAL;
            continue;
        }
        if (result != ZIP_OUTPUT_FULL && result != ZIP_STREAM_END) {
            if (EndDecoding(page, PngEngineFailureCode(result), wanted, out) != 0) return VEK_E_GENERAL;
            continue;
        }
        if (result == ZIP_STREAM_END) {
            page->endOfStream = 1;
            const int32_t rc = page->verify ? FinishIdatCrc(instance, page) : 0;
            if (rc != 0) return PngFail(instance, rc);
        }
        if (TakeDecoded(page, wanted, out) != 0) return VEK_E_GENERAL;
    }
    return 0;
}

// The read proper; -1 always with the instance's lastError set.
int32_t ReadRows(PngPage* page, void* buffer, uint32_t count) {
    PngInstance* instance = page->instance;
    if (Exhausted(page)) return PngFail(instance, VEK_E_NO_MORE_DATA);
    // Once decoding has ended the stream is not read again.
    if (!page->decodeError && PngSeekTo(instance, instance->position) != 0)
        return PngFail(instance, VEK_E_SEEK_FAILED);

    // The result is a signed count: one call delivers at most 2^31 - 1 bytes.
    const uint32_t asked = std::min<uint32_t>(count, INT32_MAX);
    uint32_t wanted = asked;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const int32_t rc = DeliverAndDecode(page, wanted, out);
    const int32_t delivered = static_cast<int32_t>(asked - wanted);
    if (rc != 0 && delivered > 0) {
        // The bytes delivered are the caller's; the next read reports the failure.
        page->readError = PngFailureCode(instance, rc);
        return delivered;
    }
    return rc != 0 ? rc : delivered;
}

}  // namespace

}  // namespace vek

using namespace vek;

extern "C" int32_t VEK_CALL VekPngPageRead(PngPage* page, void* buffer, uint32_t count) {
    if (!page || page->released || (!buffer && count > 0)) return VEK_E_INVALID_PARAM;
    PngInstance* instance = page->instance;
    if (PngIsWriteMode(page->openMode)) return PngFail(instance, VEK_E_UNSUPPORTED);
    if (page->readError != 0) return PngFail(instance, page->readError);
    const int32_t result = ReadRows(page, buffer, count);
    if (result < 0) page->readError = PngFailureCode(instance, result);
    return result;
}
