// The driver instance: one document stream, the pages open on it, the
// document's tag list and the I/O function table every stream operation goes
// through. Created zero-filled by VekPngNew/VekPngNew2, owned by the host
// until VekPngFree.
#pragma once

#include <cstdint>

#include "vekpng/host.h"
#include "vekpng/iofns.h"

struct PngPage;

namespace vek {

// The image header of the document's page: filled by the header read when
// reading and by the IHDR writer when writing.
struct PngImageHeader {
    uint32_t width;
    uint32_t height;
    uint8_t bitDepth;
    uint8_t colorType;      // 0 gray, 2 RGB, 3 palette, 4 gray+alpha, 6 RGB+alpha
    int32_t invertedGray;   // a 1-bit white-then-black palette was turned into gray
};

// Links of a circular doubly linked list of pages. The instance holds the
// heads; every PngPage starts with its own links, so a link pointer that is
// not the head is the page itself. A list is empty when both links of its
// head point to the head.
struct PngPageLinks {
    PngPageLinks* next;
    PngPageLinks* prev;
};

}  // namespace vek

struct PngInstance {
    int32_t handle;        // document stream; any negative value: none open
    int32_t position;      // where the next read or write happens; -1 after a failed write
    int32_t endMark;       // stream length measured at open, raised by writes
    int32_t dataOffset;    // 8 after the signature check; first IDAT data byte after the header read
    int32_t headerWritten; // the PNG header of the page being written is in the stream
    int32_t lastError;
    vek::PngPageLinks pages;  // open pages, read and write
    // Records of pages that document close released while the host still
    // holds them; page close or VekPngFree frees them.
    vek::PngPageLinks releasedPages;
    VektTagList docTags;
    VektTag fileFormatTag; // FileFormat tag as found at creation; null when absent then
    int32_t ownsDocTags;
    int32_t newDocument;
    int32_t pageWritten;
    IOFns ioTable;
    int32_t defaultIoTable; // 1 while ioTable is still the driver's own wide table
    vek::PngImageHeader header;
};

namespace vek {

// Finishes and releases the open pages (PngReleasePage), then closes the
// stream when one is open, leaving `handle` -1: 0, or the first failure of
// finishing a page being written, as page close reports it. Shared by
// VekPngDocClose, VekPngFree and document open.
int32_t PngCloseDocument(PngInstance* instance);

}  // namespace vek
