// One page of one document, driven through the driver's entry table the way a
// host drives it: an instance, its document tags filled through the host tag
// library, the document opened, page 1 opened, rows moved, everything closed.
// Used by the CLI, the conformance tests and the benchmarks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/driver_host.h"

namespace vekhost {

// What a page's tags say about its pixels. Rows are in PNG layout: samples
// packed most significant bit first below 8 bits, R, G, B for colour.
struct PageFormat {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerSample = 0;
    uint32_t samplesPerPixel = 1;
    uint32_t photometric = 1;  // 0 white is zero, 1 black is zero, 2 RGB, 3 palette
    // Palette entries as the ColorMap tag holds them (16-bit, colour in the
    // high byte). Reading keeps at most the first 256, the most an index of
    // 8 bits can reach; colorMapEntries is the full count the tag announces.
    std::vector<std::array<uint16_t, 3>> palette;
    uint32_t colorMapEntries = 0;
    bool hasResolution = false;
    uint32_t xResolution[2] = {0, 1};  // numerator, denominator
    uint32_t yResolution[2] = {0, 1};
};

// Bytes of one row; 64-bit so that a header from a file cannot overflow it.
uint64_t RowBytes(const PageFormat& format);

struct PageSession {
    const DriverHost* driver = nullptr;
    PngInstance* instance = nullptr;
    PngPage* page = nullptr;
};

// Creates an instance (with `io` as its I/O table when not null), fills the
// document tags for reading `name`, opens the document and page 1. On failure
// everything made so far is released and the driver's code is returned.
int32_t OpenPageForReading(const DriverHost& driver, const std::string& name, const IOFns* io,
                           PageSession& session);
// The same with `name` relative to a base URL, given in the BaseUrl document
// tag. Where a 32-bit tag cannot hold the base's address, the table's open is
// wrapped to receive the base instead. The base must outlive the call.
// openFlags: the document's OpenFlags (VEKPNG_OPEN_VERIFY, say).
int32_t OpenPageForReading(const DriverHost& driver, const std::string& name, const IOFns* io,
                           const std::u16string* baseUrl, PageSession& session, uint32_t openFlags = 0);

// Closes the page, the document and frees the instance; safe on a session
// that is partly open or already closed.
void CloseSession(PageSession& session);

// Reads the page tags into `format`. VEK_E_MISSING_TAG when a tag every page
// has is missing; a tag-layer status is passed on.
int32_t ReadPageFormat(const PageSession& session, PageFormat& format);

// Reads exactly `rowBytes` bytes (one row, or any whole number of rows).
// Returns 0 or the driver's code (the instance's last error when the page
// read answers -1).
int32_t ReadRows(const PageSession& session, uint8_t* rows, uint32_t rowBytes);

// The driver's code for a failed call that answered -1: the instance's last
// error, or -1 when it holds none.
int32_t LastError(const PageSession& session);

// How the driver is to compress a page: the write tags a host adds to the
// page beyond its format. A tag is added only when it is set, so that a page
// without choices is written as it always was.
struct WriteChoices {
    int32_t compressionLevel = -1;  // VEKPNG_TAG_COMPRESSION_LEVEL, 0 to 12; -1: not set
    int32_t rowFilter = -1;         // VEKPNG_TAG_ROW_FILTER, a VekPngRowFilter; -1: not set
};

// Writes one page through the driver into a new document `name`: every tag
// of `format` (ColorMap as 3 x 2^bits entries when the photometric is 3)
// and the tags of `choices` when given, then `rows` in pieces of `chunk`
// bytes (0: one row per call). Returns 0 or the driver's code. *created
// tells whether the document was created, so that a caller knows whether a
// partial file of its own is left behind.
int32_t WritePage(const DriverHost& driver, const std::string& name, const IOFns* io, const PageFormat& format,
                  const uint8_t* rows, size_t rowsSize, size_t chunk = 0, bool* created = nullptr,
                  const WriteChoices* choices = nullptr);

// Host tag library helpers: find the tag or create and add it with `type`.
int32_t FindOrAddTag(VektTagList list, int32_t id, int32_t type, VektTag* tagOut);
int32_t SetLongTag(VektTagList list, int32_t id, int32_t type, uint32_t value);
int32_t SetTextTag(VektTagList list, int32_t id, const std::string& text);

}  // namespace vekhost
