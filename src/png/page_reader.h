// The reader's record: what a page opened for reading holds beside the
// common part of page.h. Created by the read branch of page open, taken
// back to the first row by PngReaderRestart (page open and VekPngPageReset
// both), released by PngReaderFree.
//
// Every field that reading moves lives in PngReadProgress, and a restart
// puts back a fresh one whole: a field added there is reset with the rest.
#pragma once

#include <cstdint>

#include "png/interlace.h"
#include "png/page.h"
#include "png/unfilter.h"
#include "zip/zip.h"

namespace vek {

// The largest file row the reader takes, without its filter byte: 16 MiB
// (16,777,216 pixels of 8-bit gray, 2,097,152 of 16-bit RGBA; above the
// million-pixel rows that common readers allow by default). A wider row is
// refused at page open before any buffer is allocated.
constexpr int32_t PNG_MAX_READ_ROW_BYTES = 1 << 24;

// Where reading has got to. A fresh record is the state before the first row.
struct PngReadProgress {
    // The compressed data: what is left of the IDAT chunk being read, and
    // its running CRC while the chunk's CRC bytes are still ahead.
    int32_t idatRemaining = 0;
    uint32_t idatCrc = 0;
    bool idatCrcOpen = false;

    // The decoder: driven at least once; at the end of its stream; the
    // failure that ended decoding (the data ran out, the chunk after it is
    // malformed, the decoder refused its data), and whether the decoder's
    // queue has been taken since. Rows that decoded before such a failure
    // are still delivered; once none is left, reads fail with it.
    bool decodeStarted = false;
    bool endOfStream = false;
    int32_t decodeError = 0;
    bool drained = false;

    // The decoded bytes present in outBuf, and how many have been consumed.
    int32_t outAvail = 0;
    int32_t rowPos = 0;

    // The row being assembled: the next decoded byte is a filter type; the
    // row's filter type; bytes of it assembled.
    bool expectFilter = true;
    uint8_t filterType = 0;
    int32_t rowFill = 0;

    // The row being delivered and its length; pendingBytes counts down to 0
    // within it, sampleIndex is the place inside the pixel while alpha is
    // dropped. rowsDelivered: ImageLength rows end the image.
    const uint8_t* deliverRow = nullptr;
    int32_t deliverLength = 0;
    int32_t pendingBytes = 0;
    int32_t sampleIndex = 0;
    uint32_t rowsDelivered = 0;

    // Interlaced images: the pass being decoded.
    PngInterlacePass interlace;

    // The first failure of this page's reading. Once set, every read gives
    // -1 with this code until a restart: decoding on from wherever the
    // failure left the decoder would deliver made-up rows.
    int32_t readError = 0;
};

struct PngReader {
    // What the header read found, fixed from page open on.
    uint8_t fileBitDepth = 0;     // 1, 2, 4, 8 or 16; the instance's header holds the depth delivered
    bool interlaced = false;      // Adam7: the image is decoded whole first
    bool verify = false;          // checksums are verified (VEKPNG_OPEN_VERIFY)
    int32_t channels = 0;         // samples per pixel in the file
    int32_t rowBytes = 0;         // bytes of one file row without its filter byte
    int32_t deliveredRowBytes = 0;  // bytes of one row as delivered (converted depths differ)
    int32_t filterDistance = 0;   // byte distance of the filters' Left neighbour: a whole pixel, at least 1
    const PngUnfilterKernels* unfilter = nullptr;  // the kernels of that distance, chosen at page open
    int32_t dataStart = 0;        // the first IDAT data byte
    int32_t firstIdatLength = 0;  // data length of the first IDAT chunk

    // Buffers, from page open to release; image only for interlaced images,
    // from their first read.
    uint8_t* inBuf = nullptr;        // PNG_BUFFER_SIZE compressed bytes read from the stream
    uint8_t* outBuf = nullptr;       // PNG_BUFFER_SIZE bytes of the decoder's output
    uint8_t* previousRow = nullptr;  // the unfiltered row above, all zero before the first
    uint8_t* row = nullptr;          // the row being assembled and unfiltered
    uint8_t* rowOut = nullptr;       // 2-bit and 16-bit files: the converted row; null otherwise
    uint8_t* image = nullptr;        // interlaced images: height rows of rowBytes, unfiltered

    // The decoder; null when page open could not make one (the first read
    // then fails).
    ZipStream* decoder = nullptr;

    PngReadProgress progress;
};

// ---- the read branch of page open (page_open.cpp) ----

// The reader's record, zero rows read; null when memory runs out.
PngReader* PngReaderCreate();
// Releases the reader's buffers, its decoder and the record. Accepts null.
void PngReaderFree(PngReader* reader);
// Takes reading back to the first row: a fresh PngReadProgress, the stream
// position at the first IDAT data byte, the row above all zero, the first
// pass of an interlaced image, and the decoder as new (made when the page
// has none yet). 0, or VEK_E_NO_MEMORY when there is still no decoder.
int32_t PngReaderRestart(PngPage* page);

// ---- page read (page_read.cpp) ----

// Takes the next decoded byte (at rowPos) as a row's filter type and starts
// the row: 0, or -1 with the instance's lastError VEK_E_UNSUPPORTED for a
// type above 4.
int32_t PngTakeFilterType(PngPage* page);

// Hands unfiltered rows from outBuf to the caller; wanted and out advance in
// place. 0 when nothing more is wanted or more decoded data is needed; -1
// (lastError VEK_E_UNSUPPORTED) on a filter type above 4.
int32_t PngDeliverRows(PngPage* page, uint32_t& wanted, uint8_t*& out);

// After an IDAT chunk has been read to its end: reads its CRC and the next
// chunk header. 0 (also when the stream ends there), VEK_E_SHORT_READ when
// the stream delivers fewer bytes before its end mark, VEK_E_UNSUPPORTED for
// an IDAT length above 2^31 - 1, VEK_E_CHECKSUM for a CRC that differs when
// checksums are verified.
int32_t PngNextIdat(PngInstance* instance, PngPage* page);

// Starts the running CRC of an IDAT chunk whose header has just been read.
void PngStartIdatCrc(PngReadProgress* progress);

}  // namespace vek
