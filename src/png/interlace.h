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

struct PngInterlace {
    uint8_t* image;          // height rows of rowBytes; allocated at the first read
    int32_t complete;        // every pass has been decoded into image
    int32_t pass;            // 0..6 while decoding; 7 once all are done
    uint32_t passWidth;
    uint32_t passHeight;
    uint32_t passRow;        // rows of the current pass decoded so far
    int32_t passRowBytes;
};

// Starts decoding at the first pass that holds pixels (rowA must exist).
void PngInterlaceStart(PngPage* page);

// Takes the decoded bytes of outBuf (rowPos up to outAvail) into the passes.
// 0, or -1 with the instance's lastError -4453 on a filter type above 4.
int32_t PngInterlaceConsume(PngPage* page);

}  // namespace vek
