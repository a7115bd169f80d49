// The record of one open page, from VekPngPageOpen to VekPngPageClose: the
// small part both directions share, and the reader's or the writer's own
// record (page_reader.h, page_writer.h), whichever the open mode asks for.
// Each side is created, reset and released by its own functions, so that a
// new chunk or a new write option touches one side only.
//
// The records are local memory; their buffers and the engine's stream are
// fixed memory blocks, released by the side's own release.
#pragma once

#include <cstdint>

#include "png/instance.h"
#include "vekpng/codes.h"
#include "vekpng/host.h"

namespace vek {

struct PngReader;
struct PngWriter;

}  // namespace vek

constexpr int32_t PNG_BUFFER_SIZE = 8192;

struct PngPage {
    vek::PngPageLinks links;  // first: both point to the page itself while it is not in a list
    PngInstance* instance;
    int32_t openMode;         // writing when any of the three low bits is set
    int32_t pageNumber;
    VektTagList tags;         // the page's tags; VekPngPageTags hands them out
    // Exactly one of the two while the page is open; neither once it has
    // been released.
    vek::PngReader* reader;
    vek::PngWriter* writer;

    // The host still holds the page, but document close (or a document open
    // on the instance) has finished it, when it was being written, and
    // released everything it held: only this record is left, in the
    // instance's releasedPages, until page close or VekPngFree frees it.
    // closeResult and closeCode: the close's result and, for -1, its code.
    bool released;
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

// ---- page open and release (page_open.cpp) ----

// Releases the page record and everything it holds, unlinking it first.
int32_t PngFreePage(PngPage* page);
// Releases everything the page holds but the record, which stays linked.
void PngReleasePageContents(PngPage* page);

// Finds tagId in the list or adds a new tag with no values: 0, -1 when no
// tag could be created, or the tag layer's code. handleOut may be null.
int32_t PngFindOrAddTag(VektTagList list, int32_t tagId, int32_t fieldType, VektTag* handleOut);

// Samples per pixel stored in the file for a PNG colour type.
int32_t PngChannelsForColorType(uint8_t colorType);

// Bytes of one row, (bitDepth * width * channels + 7) / 8, when it is at
// least 1 and fits a signed 32-bit count with room for the filter byte:
// 0 and the size, or VEK_E_UNSUPPORTED.
int32_t PngComputeRowBytes(uint32_t width, uint32_t bitDepth, int32_t channels, int32_t* rowBytesOut);

// The ColorMapSize value for a palette of `entries` entries: 16 for 2..15,
// 256 for 17..255, the entry count itself otherwise.
int32_t PngColorMapSize(int32_t entries);

// ---- page close (page_close.cpp) ----

// Document close for one open page of the instance: finishes the file when
// the page is being written (the result is what page close would return),
// releases what the page holds and moves its record to releasedPages.
int32_t PngReleasePage(PngPage* page);

}  // namespace vek
