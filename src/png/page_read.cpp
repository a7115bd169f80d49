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
#include "png/page_reader.h"
#include "png/sample_convert.h"
#include "vekpng/vekpng.h"
#include "zip/zip.h"

namespace vek {

namespace {

// Points the decoder's output at the whole of outBuf again.
void ResetOutput(PngPage* page) { ZipSetOutput(page->reader->decoder, page->reader->outBuf, PNG_BUFFER_SIZE); }

// Gray with alpha keeps byte 0 of every 2, RGB with alpha bytes 0..2 of every 4.
void DeliverDroppingAlpha(PngPage* page, uint8_t colorType, uint32_t& wanted, uint8_t*& out) {
    PngReadProgress& p = page->reader->progress;
    const uint8_t* row = p.deliverRow;
    int32_t at = p.deliverLength - p.pendingBytes;
    int32_t index = p.sampleIndex;
    // Whole pixels first, while more than one pixel's colour is wanted: the
    // byte loop below would skip each alpha sample the same way. The last
    // pixel goes through that loop, which leaves a request that ends on a
    // pixel's colour stopping before its alpha, as it always has.
    if (index == 0) {
        const int32_t stored = colorType == 4 ? 2 : 4;
        const uint32_t kept = colorType == 4 ? 1u : 3u;
        const int32_t whole = (p.deliverLength - at) / stored;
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
    while (wanted > 0 && at < p.deliverLength) {
        if (index == 3) {
            index = 0;
        } else {
            *out++ = row[at];
            --wanted;
            index = colorType == 4 ? 3 : index + 1;
        }
        ++at;
    }
    p.pendingBytes = p.deliverLength - at;
    p.sampleIndex = index;
}

// Makes an unfiltered file row the row being delivered, converted first when
// the file's depth has no page form.
void StartDelivery(PngPage* page, const uint8_t* fileRow) {
    PngReader& r = *page->reader;
    PngReadProgress& p = r.progress;
    if (r.rowOut) {
        const PngImageHeader& header = page->instance->header;
        PngConvertRow(fileRow, r.rowOut, header.width, r.fileBitDepth, header.colorType);
        p.deliverRow = r.rowOut;
        p.deliverLength = r.deliveredRowBytes;
    } else {
        p.deliverRow = fileRow;
        p.deliverLength = r.rowBytes;
    }
    p.pendingBytes = p.deliverLength;
    p.sampleIndex = 0;
}

// No row is left to deliver: ImageLength rows are out, or the decoded data
// ended (an interlaced image whose passes are incomplete has no rows).
bool Exhausted(const PngPage* page) {
    const PngReader& r = *page->reader;
    const PngReadProgress& p = r.progress;
    if (p.pendingBytes != 0) return false;
    if (p.rowsDelivered >= page->instance->header.height) return true;
    if (!p.endOfStream) return false;
    return r.interlaced ? !p.interlace.complete : p.rowPos >= p.outAvail;
}

// Whether more decoded data can still make rows, or, when checksums are
// verified, is still to be checked.
bool NeedsDecodedData(const PngPage* page) {
    const PngReader& r = *page->reader;
    const PngReadProgress& p = r.progress;
    if (p.endOfStream) return false;
    if (r.verify) return true;
    return p.rowsDelivered < page->instance->header.height && !(r.interlaced && p.interlace.complete);
}

// Verifying, the last row goes out only once the stream has been decoded
// to its end and every checksum on the way has matched: a host that stops
// after ImageLength rows has then had them all checked.
bool WithheldForTheCheck(const PngPage* page) {
    const PngReader& r = *page->reader;
    const PngReadProgress& p = r.progress;
    return r.verify && !p.endOfStream && p.rowsDelivered + 1 >= page->instance->header.height;
}

// Reads the next piece of compressed data into inBuf and hands it to the
// decoder, which has used up everything before it: 0 or the failure's code.
int32_t FeedDecoder(PngInstance* instance, PngPage* page) {
    PngReader& r = *page->reader;
    PngReadProgress& p = r.progress;
    if (instance->position >= instance->endMark) return VEK_E_NO_MORE_DATA;
    if (p.idatRemaining <= 0) {
        const int32_t rc = PngNextIdat(instance, page);
        if (rc != 0) return rc;
    }
    const int32_t asked = std::min(PNG_BUFFER_SIZE, std::max(p.idatRemaining, 0));
    const int32_t got = asked > 0 ? PngReadSome(instance, r.inBuf, static_cast<uint16_t>(asked)) : 0;
    // A stream that stops short before its end would otherwise be asked again forever.
    if (got < asked && instance->position < instance->endMark) return VEK_E_SHORT_READ;
    if (r.verify) p.idatCrc = PngCrcUpdate(p.idatCrc, r.inBuf, static_cast<size_t>(got));
    ZipSetInput(r.decoder, r.inBuf, got);
    p.idatRemaining -= got;
    return 0;
}

// Verifying, once the compressed stream has ended: the rest of its IDAT
// chunk and the chunk's CRC, before the last rows go out.
int32_t FinishIdatCrc(PngInstance* instance, PngPage* page) {
    PngReader& r = *page->reader;
    PngReadProgress& p = r.progress;
    if (!p.idatCrcOpen) return 0;
    while (p.idatRemaining > 0) {
        const int32_t asked = std::min(PNG_BUFFER_SIZE, p.idatRemaining);
        if (PngReadBytes(instance, r.inBuf, static_cast<uint16_t>(asked)) != 0) return VEK_E_SHORT_READ;
        p.idatCrc = PngCrcUpdate(p.idatCrc, r.inBuf, static_cast<size_t>(asked));
        p.idatRemaining -= asked;
    }
    uint8_t crc[4];
    if (PngReadBytes(instance, crc, 4) != 0) return VEK_E_SHORT_READ;
    p.idatCrcOpen = false;
    return PngGet32(crc) == ~p.idatCrc ? 0 : VEK_E_CHECKSUM;
}

// Makes the decoded bytes in outBuf available and hands out the rows they
// complete: 0, or -1 with lastError set.
int32_t TakeDecoded(PngPage* page, uint32_t& wanted, uint8_t*& out) {
    PngReader& r = *page->reader;
    PngReadProgress& p = r.progress;
    p.outAvail = ZipOutputUsed(r.decoder);
    p.rowPos = 0;
    ResetOutput(page);
    if (r.interlaced && PngInterlaceConsume(page) != 0) return VEK_E_GENERAL;
    return PngDeliverRows(page, wanted, out) != 0 ? VEK_E_GENERAL : 0;
}

// Decoding has ended with `code`: what decoded before still makes rows,
// unless the failure is a checksum that differs. 0, or -1 with lastError set.
int32_t EndDecoding(PngPage* page, int32_t code, uint32_t& wanted, uint8_t*& out) {
    PngReadProgress& p = page->reader->progress;
    if (code == VEK_E_CHECKSUM) return PngFail(page->instance, code);
    p.decodeError = code;
    return TakeDecoded(page, wanted, out);
}

}  // namespace

void PngStartIdatCrc(PngReadProgress* progress) {
    uint8_t type[4];
    PngPut32(type, PNG_CHUNK_IDAT);
    progress->idatCrc = PngCrcUpdate(0xFFFFFFFFu, type, 4);
    progress->idatCrcOpen = true;
}

int32_t PngNextIdat(PngInstance* instance, PngPage* page) {
    PngReader& r = *page->reader;
    PngReadProgress& p = r.progress;
    // The CRC of the chunk just read (verified when asked for) and the next header.
    uint8_t bytes[12];
    const int32_t obtained = PngReadSome(instance, bytes, 12);
    if (obtained < 12) return instance->position < instance->endMark ? VEK_E_SHORT_READ : 0;
    if (r.verify && p.idatCrcOpen && PngGet32(bytes) != ~p.idatCrc) return VEK_E_CHECKSUM;
    p.idatCrcOpen = false;
    const uint32_t length = PngGet32(bytes + 4);
    if (PngGet32(bytes + 8) != PNG_CHUNK_IDAT) return 0;
    if (length > PNG_MAX_CHUNK_LENGTH) return VEK_E_UNSUPPORTED;
    p.idatRemaining = static_cast<int32_t>(length);
    if (r.verify) PngStartIdatCrc(&p);
    return 0;
}

int32_t PngTakeFilterType(PngPage* page) {
    PngReader& r = *page->reader;
    PngReadProgress& p = r.progress;
    const uint8_t filter = r.outBuf[p.rowPos++];
    if (filter > 4) {
        p.filterType = 0;
        return PngFail(page->instance, VEK_E_UNSUPPORTED);
    }
    p.filterType = filter;
    p.expectFilter = false;
    p.rowFill = 0;
    return 0;
}

int32_t PngDeliverRows(PngPage* page, uint32_t& wanted, uint8_t*& out) {
    PngReader& r = *page->reader;
    PngReadProgress& p = r.progress;
    const uint8_t colorType = page->instance->header.colorType;
    const bool dropAlpha = !r.rowOut && (colorType == 4 || colorType == 6);
    while (wanted > 0) {
        if (p.pendingBytes == 0) {
            if (p.rowsDelivered >= page->instance->header.height) return 0;  // the image is complete
            if (r.interlaced) {
                if (!p.interlace.complete) return 0;
                StartDelivery(page, r.image + size_t(p.rowsDelivered) * size_t(r.rowBytes));
                continue;
            }
            if (p.rowPos >= p.outAvail) return 0;  // more decoded data needed
            if (p.expectFilter) {
                if (PngTakeFilterType(page) != 0) return VEK_E_GENERAL;
                continue;
            }
            if (p.rowFill == 0 && p.outAvail - p.rowPos >= r.rowBytes) {
                // The whole row is decoded: unfiltered from outBuf, not copied first.
                r.unfilter->byType[p.filterType](r.row, r.outBuf + p.rowPos, r.previousRow, r.filterDistance,
                                                 r.rowBytes);
                p.rowPos += r.rowBytes;
                p.rowFill = r.rowBytes;
                StartDelivery(page, r.row);
                continue;
            }
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(
                {r.rowBytes - p.rowFill, p.outAvail - p.rowPos, int64_t(wanted)}));
            std::memcpy(r.row + p.rowFill, r.outBuf + p.rowPos, static_cast<size_t>(n));
            p.rowPos += n;
            p.rowFill += n;
            if (p.rowFill == r.rowBytes) {
                r.unfilter->byType[p.filterType](r.row, r.row, r.previousRow, r.filterDistance, r.rowBytes);
                StartDelivery(page, r.row);
            }
            continue;
        }
        if (WithheldForTheCheck(page)) return 0;
        if (dropAlpha) {
            DeliverDroppingAlpha(page, colorType, wanted, out);
        } else {
            const uint32_t n = std::min(static_cast<uint32_t>(p.pendingBytes), wanted);
            std::memcpy(out, p.deliverRow + (p.deliverLength - p.pendingBytes), n);
            out += n;
            wanted -= n;
            p.pendingBytes -= static_cast<int32_t>(n);
        }
        if (p.pendingBytes == 0) {
            ++p.rowsDelivered;
            if (!r.interlaced) {
                // The finished row becomes the row above the next one.
                std::swap(r.previousRow, r.row);
                p.expectFilter = true;
            }
        }
    }
    return 0;
}

namespace {

// Delivers rows until nothing more is wanted or no more can come, decoding
// as needed: 0, or -1 with the instance's lastError set.
int32_t DeliverAndDecode(PngPage* page, uint32_t& wanted, uint8_t*& out) {
    PngReader& r = *page->reader;
    PngReadProgress& p = r.progress;
    PngInstance* instance = page->instance;
    if (PngDeliverRows(page, wanted, out) != 0) return VEK_E_GENERAL;
    while (wanted > 0 && NeedsDecodedData(page)) {
        if (p.decodeError != 0) {
            // Decoding has ended: what the decoder still queues, then the failure.
            if (p.drained) return PngFail(instance, p.decodeError);
            ResetOutput(page);
            if (ZipInflateDrainStream(r.decoder) != ZIP_OUTPUT_FULL) p.drained = true;
            if (TakeDecoded(page, wanted, out) != 0) return VEK_E_GENERAL;
            continue;
        }
        if (!r.decoder) return PngFail(instance, VEK_E_GENERAL);  // page open could not make a decoder
        if (r.interlaced && !r.image) {
            // Bounded at page open; allocated only once rows are wanted.
            const size_t bytes = size_t(r.rowBytes) * size_t(instance->header.height);
            r.image = static_cast<uint8_t*>(VekMemAlloc(bytes, VEK_MEM_ZERO));
            if (!r.image) return PngFail(instance, VEK_E_NO_MEMORY);
        }
        p.decodeStarted = true;
        const ZipResult result = ZipInflateStream(r.decoder);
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
            p.endOfStream = true;
            const int32_t rc = r.verify ? FinishIdatCrc(instance, page) : 0;
            if (rc != 0) return PngFail(instance, rc);
        }
        if (TakeDecoded(page, wanted, out) != 0) return VEK_E_GENERAL;
    }
    return 0;
}

// The read proper; -1 always with the instance's lastError set.
int32_t ReadRows(PngPage* page, void* buffer, uint32_t count) {
    PngReadProgress& p = page->reader->progress;
    PngInstance* instance = page->instance;
    if (Exhausted(page)) return PngFail(instance, VEK_E_NO_MORE_DATA);
    // Once decoding has ended the stream is not read again.
    if (!p.decodeError && PngSeekTo(instance, instance->position) != 0)
        return PngFail(instance, VEK_E_SEEK_FAILED);

    // The result is a signed count: one call delivers at most 2^31 - 1 bytes.
    const uint32_t asked = std::min<uint32_t>(count, INT32_MAX);
    uint32_t wanted = asked;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const int32_t rc = DeliverAndDecode(page, wanted, out);
    const int32_t delivered = static_cast<int32_t>(asked - wanted);
    if (rc != 0 && delivered > 0) {
        // The bytes delivered are the caller's; the next read reports the failure.
        p.readError = PngFailureCode(instance, rc);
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
    if (!page->reader) return PngFail(instance, VEK_E_UNSUPPORTED);  // a page being written
    PngReadProgress& progress = page->reader->progress;
    if (progress.readError != 0) return PngFail(instance, progress.readError);
    const int32_t result = ReadRows(page, buffer, count);
    if (result < 0) progress.readError = PngFailureCode(instance, result);
    return result;
}
