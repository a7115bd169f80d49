// The record of one open page, from VekPngPageOpen to VekPngPageClose.
// Allocated zero-filled from local memory; its buffers and engine state are
// fixed memory blocks, released by PngFreePage.
#pragma once

#include <cstdint>

#include "png/instance.h"
#include "png/interlace.h"
#include "vekpng/codes.h"
#include "vekpng/host.h"
#include "zip/zip.h"

constexpr int32_t PNG_BUFFER_SIZE = 8192;

struct PngPage {
    vek::PngPageLinks links;  // first: both point to the page itself while it is not in a list
    PngInstance* instance;
    int32_t idatBytes;      // writing: compressed bytes written into IDAT so far
    int32_t openMode;       // writing when any of the three low bits is set
    int32_t pageNumber;
    int32_t dataStart;      // first IDAT data byte (reading) / byte after the IDAT header (writing)
    int32_t idatRemaining;  // reading: data bytes of the current IDAT chunk not yet read
    uint8_t* inBuf;
    int32_t inBufSize;
    uint8_t* outBuf;
    int32_t outBufSize;
    int32_t rowPos;         // reading: bytes of outBuf consumed; writing: bytes of the current row received
    uint8_t* rowA;          // reading: previous row; writing: row being filled
    uint8_t* rowB;          // reading: row being assembled; writing: spare row
    uint8_t filterType;
    int32_t pendingBytes;   // reading: bytes of the unfiltered row not yet delivered
    vek::ZipStream* stream; // the page's decoder or compressor; null when it could not be created
    int32_t expectFilter;   // reading: the next decoded byte is a filter type
    int32_t rowFill;        // reading: bytes of the current row assembled
    int32_t outAvail;       // reading: decoded bytes present in outBuf
    uint8_t endOfStream;
    int32_t channels;       // samples per pixel in the file; also the filters' byte distance
    int32_t rowBytes;       // bytes of one row without its filter byte
    int32_t sampleIndex;    // reading: position inside the pixel while alpha is dropped
    VektTagList tags;
    VektTag tagBitsPerSample;
    VektTag tagSamplesPerPixel;
    VektTag tagImageWidth;
    VektTag tagImageLength;
    VektTag tagPhotometric;
    VektTag tagColorMapSize;
    VektTag tagColorMap;
    VektTag tagXResolution;
    VektTag tagYResolution;
    uint16_t xRes;
    uint16_t yRes;
    int32_t idatHeaderPos;  // writing: offset of the IDAT chunk header
    uint32_t crc;           // running CRC of the chunk being written

    // Reading: entries of the last PLTE chunk (0 without one); ColorMapSize
    // is worked out from it.
    int32_t paletteEntries;
    // Reading: data length of the first IDAT chunk, so that a reset can
    // start decoding again from dataStart.
    int32_t firstIdatLength;
    // Reading: the decoder has been driven at least once.
    int32_t decodeStarted;
    // Writing: the IDAT chunk header is in the stream at idatHeaderPos.
    int32_t idatHeaderRecorded;
    // Writing: the first failure of this page. Once set, the page refuses
    // further rows and its close writes nothing more, so that a broken file
    // is never completed and reported as written.
    int32_t writeError;

    // Reading: the first failure of this page's reading. Once set, every
    // read gives -1 with this code until VekPngPageReset: decoding on from
    // wherever the failure left the decoder would deliver made-up rows.
    int32_t readError;
    // Reading: the file's own bit depth (1, 2, 4, 8 or 16); the instance's
    // header holds the depth delivered to the host.
    uint8_t fileBitDepth;
    // Reading: the image is interlaced (Adam7) and decoded whole first.
    int32_t interlaced;
    vek::PngInterlace interlace;
    // Reading: byte distance of the filters' Left neighbour, a whole pixel
    // (at least 1).
    int32_t filterDistance;
    // Reading: rows of 2-bit and 16-bit files are converted into rowOut,
    // deliveredRowBytes long; null for every other depth.
    uint8_t* rowOut;
    int32_t deliveredRowBytes;
    // Reading: the row being delivered and its length; pendingBytes counts
    // down to 0 within it.
    const uint8_t* deliverRow;
    int32_t deliverLength;
    // Reading: rows delivered so far; ImageLength rows end the image.
    uint32_t rowsDelivered;
    // Reading: the last PLTE chunk, staged until the header read ends.
    int32_t paletteSeen;
    uint8_t palette[256 * 3];

    // Reading: the failure that ended decoding (the data ran out, the chunk
    // after it is malformed, the decoder refused its data). Rows that
    // decoded before it are still delivered; once none is left, reads fail
    // with it. drained: the decoder's queue has been taken.
    int32_t decodeError;
    int32_t drained;
    // Reading: checksums are verified (VEKPNG_OPEN_VERIFY). idatCrc is the
    // running CRC of the IDAT chunk being read, whose CRC bytes are still
    // ahead while idatCrcOpen is set.
    int32_t verify;
    uint32_t idatCrc;
    int32_t idatCrcOpen;

    // Writing: the rows IHDR announces and the complete rows given so far,
    // and the IHDR data as written, so that a close with rows missing can
    // make the file say how many it holds.
    uint32_t rowsAnnounced;
    uint32_t rowsWritten;
    uint8_t ihdrData[13];

    // The host still holds the page, but document close (or a document open
    // on the instance) has finished it, when it was being written, and
    // released everything it held: only this record is left, in the
    // instance's releasedPages, until page close or VekPngFree frees it.
    // closeResult and closeCode: the close's result and, for -1, its code.
    int32_t released;
    int32_t closeResult;
    int32_t closeCode;
};

namespace vek {

inline PngPage* PngPageFromLinks(PngPageLinks* links) { return reinterpret_cast<PngPage*>(links); }

// Puts a page that is in no list at the front of the list at `head`.
inline void PngLinkAtFront(PngPageLinks* head, PngPage* page) {
    page->links.next = head->next;
    page->links.prev = head;
    head->next->prev = &page->links;
    head->next = &page->links;
}

// Takes a page out of the list it is in, if any.
inline void PngUnlink(PngPage* page) {
    if (page->links.next == &page->links && page->links.prev == &page->links) return;
    page->links.next->prev = page->links.prev;
    page->links.prev->next = page->links.next;
    page->links.next = page->links.prev = &page->links;
}

// The two ways a page entry point reports a failure. Both leave the code in
// the instance's lastError, where VekPngError finds it; refusals of bad
// arguments never come here and leave lastError as it was.
//
// For the entry points whose result is the code itself (page open, reset,
// document open):
inline int32_t PngFailCode(PngInstance* instance, int32_t code) {
    instance->lastError = code;
    return code;
}
// For the entry points whose result is a count or 0 (read, write, close),
// where a failure is -1:
inline int32_t PngFail(PngInstance* instance, int32_t code) {
    instance->lastError = code;
    return VEK_E_GENERAL;
}

// The code a failed page read or write stands for, which the page keeps so
// that every later call fails the same way: the result itself when it is a
// code, the instance's lastError when it is -1.
inline int32_t PngFailureCode(const PngInstance* instance, int32_t result) {
    if (result != VEK_E_GENERAL) return result;
    return instance->lastError != 0 ? instance->lastError : VEK_E_GENERAL;
}

// The page is being written when any of the three low bits of its open mode is set.
constexpr int32_t PNG_OPEN_WRITE_MASK = 0x7;
inline bool PngIsWriteMode(int32_t openMode) { return (openMode & PNG_OPEN_WRITE_MASK) != 0; }

// ---- page open and the read branch (page_open.cpp) ----

// Releases the page record and everything it holds, unlinking it first.
int32_t PngFreePage(PngPage* page);
// Releases everything the page holds but the record, which stays linked.
void PngReleasePageContents(PngPage* page);

// ---- page close (page_close.cpp) ----

// Document close for one open page of the instance: finishes the file when
// the page is being written (the result is what page close would return),
// releases what the page holds and moves its record to releasedPages.
int32_t PngReleasePage(PngPage* page);

// Finds tagId in the list or adds a new tag with no values: 0, -1 when no
// tag could be created, or the tag layer's code. handleOut may be null.
int32_t PngFindOrAddTag(VektTagList list, int32_t tagId, int32_t fieldType, VektTag* handleOut);

// Walks the chunks from IHDR to the first IDAT, filling the instance's image
// header, the ColorMap tag and the page's resolution.
int32_t PngReadHeader(PngInstance* instance, PngPage* page);

// Builds the remaining page tags from the header and links the page at the
// front of the instance's page list.
int32_t PngMakeReadTags(PngInstance* instance, PngPage* page);

// Samples per pixel stored in the file for a PNG colour type.
int32_t PngChannelsForColorType(uint8_t colorType);

// The largest file row the reader takes, without its filter byte: 16 MiB
// (16,777,216 pixels of 8-bit gray, 2,097,152 of 16-bit RGBA; above the
// million-pixel rows that common readers allow by default). A wider row is
// refused at page open before any buffer is allocated.
constexpr int32_t PNG_MAX_READ_ROW_BYTES = 1 << 24;

// Bytes of one row, (bitDepth * width * channels + 7) / 8, when it is at
// least 1 and fits a signed 32-bit count with room for the filter byte:
// 0 and the size, or -4453.
int32_t PngComputeRowBytes(uint32_t width, uint32_t bitDepth, int32_t channels, int32_t* rowBytesOut);

// The ColorMapSize value for a palette of `entries` entries: 16 for 2..15,
// 256 for 17..255, the entry count itself otherwise.
int32_t PngColorMapSize(int32_t entries);

// Resets the row state of a page (no stream or decoder change).
void PngResetRowState(PngPage* page);

// ---- page read (page_read.cpp, unfilter.cpp) ----

// Takes the next decoded byte (at rowPos) as a row's filter type and starts
// the row: 0, or -1 with the instance's lastError -4453 for a type above 4.
int32_t PngTakeFilterType(PngPage* page);

// Hands unfiltered rows from outBuf to the caller; wanted and out advance in
// place. 0 when nothing more is wanted or more decoded data is needed; -1
// (lastError -4453) on a filter type above 4.
int32_t PngDeliverRows(PngPage* page, uint32_t& wanted, uint8_t*& out);

// Reverses one row's filter in place. distance is the byte distance of the
// Left and UpLeft neighbours (at least 1); previous is the unfiltered row above.
void PngUnfilterRow(uint8_t* row, uint8_t filterType, const uint8_t* previous, int32_t distance, int32_t length);

// The same, from the filtered bytes at `filtered` (which must not overlap
// `row`) into `row`: decoded data is unfiltered where it lies, without
// first being copied into the row.
void PngUnfilterRowFrom(uint8_t* row, const uint8_t* filtered, uint8_t filterType, const uint8_t* previous,
                        int32_t distance, int32_t length);

// After an IDAT chunk has been read to its end: reads its CRC and the next
// chunk header. 0 (also when the stream ends there), -4415 when the stream
// delivers fewer bytes before its end mark, -4453 for an IDAT length above
// 2^31 - 1, -15002 for a CRC that differs when checksums are verified.
int32_t PngNextIdat(PngInstance* instance, PngPage* page);

// Starts the running CRC of an IDAT chunk whose header has just been read.
void PngStartIdatCrc(PngPage* page);

// ---- page write (page_write.cpp) ----

// The write branch of page open: tags to fill, then (after the buffers) the
// compressor state.
int32_t PngMakeWriteTags(PngPage* page);
void PngCreateCompressor(PngPage* page);

int32_t PngWriteIhdr(PngInstance* instance, PngPage* page);
int32_t PngWritePlte(PngInstance* instance, PngPage* page);
// 0 also when the resolution tags cannot be read: the file is then written
// without pHYs.
int32_t PngWritePhys(PngInstance* instance, PngPage* page);

// Feeds count bytes to the compressor (none, with finish set, to end the
// stream) and writes what it produces into the IDAT chunk. 0, or -1 with the
// instance's lastError -4512 (a write failed) or -1 (any other failure).
int32_t PngFlushCompressed(PngPage* page, const uint8_t* bytes, int32_t count, bool finish);

}  // namespace vek
