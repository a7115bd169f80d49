// Interlaced (Adam7) images are delivered as ordinary top-to-bottom rows.
// That needs the whole image: the seven passes are decoded into one buffer
// of unfiltered rows in the file's layout, and rows are delivered from it.
#pragma once

#include <cstdint>

struct PngPage;

namespace vek {

// Bound of the whole-image buffer: 256 MiB of unfiltered file rows (for
// example 16384 x 16384 at 8-bit gray, 8192 x 8192 at 8-bit RGBA). A file
// that claims more is refused at page open, before anything is allocated.
constexpr uint64_t PNG_MAX_INTERLACED_IMAGE_BYTES = uint64_t(1) << 28;

// Where decoding of the passes stands (part of the reader's progress).
struct PngInterlacePass {
    bool complete = false;   // every pass has been decoded into the reader's image
    int32_t pass = 0;        // 0..6 while decoding; 7 once all are done
    uint32_t passWidth = 0;
    uint32_t passHeight = 0;
    uint32_t passRow = 0;    // rows of the current pass decoded so far
    int32_t passRowBytes = 0;
};

// Starts decoding at the first pass that holds pixels (the reader's
// previousRow must exist).
void PngInterlaceStart(PngPage* page);

// Takes the decoded bytes of outBuf (rowPos up to outAvail) into the passes.
// 0, or -1 with the instance's lastError VEK_E_UNSUPPORTED on a filter type
// above 4.
int32_t PngInterlaceConsume(PngPage* page);

}  // namespace vek
