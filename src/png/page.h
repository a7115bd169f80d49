// The record of one open page, from VekPngPageOpen to VekPngPageClose.
// Allocated zero-filled from local memory; its buffers and engine state are
// fixed memory blocks, released by PngFreePage.
#pragma once

#include <cstdint>

#include "png/instance.h"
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
    vek::ZipStream stream;
    int32_t inflating;
    int32_t deflating;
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
};

namespace vek {

inline PngPage* PngPageFromLinks(PngPageLinks* links) { return reinterpret_cast<PngPage*>(links); }

// Releases the page record and everything it holds, unlinking it first.
int32_t PngFreePage(PngPage* page);

}  // namespace vek
