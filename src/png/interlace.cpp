// Decoding the seven Adam7 passes into the whole-image buffer. Each pass is
// a small image of its own: rows behind filter bytes, unfiltered against the
// pass's previous row (zero before its first row), then spread into the
// image at the pass's columns and rows.
#include "png/interlace.h"

#include <algorithm>
#include <cstring>

#include "png/page_reader.h"
#include "vekpng/codes.h"

namespace vek {

namespace {

struct Adam7Pass {
    uint32_t x0, y0, dx, dy;
};
constexpr Adam7Pass ADAM7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

uint32_t PassExtent(uint32_t size, uint32_t start, uint32_t step) {
    return size > start ? (size - start + step - 1) / step : 0;
}

uint32_t PixelBits(const PngPage* page) {
    const PngReader& r = *page->reader;
    return uint32_t(r.channels) * r.fileBitDepth;
}

// Moves to pass `pass` or the first later one that holds pixels (a pass with
// no columns or no rows has no bytes at all in the stream).
void EnterPass(PngPage* page, int32_t pass) {
    PngReader& r = *page->reader;
    PngReadProgress& p = r.progress;
    PngInterlacePass& il = p.interlace;
    const PngImageHeader& header = page->instance->header;
    for (; pass < 7; ++pass) {
        il.passWidth = PassExtent(header.width, ADAM7[pass].x0, ADAM7[pass].dx);
        il.passHeight = PassExtent(header.height, ADAM7[pass].y0, ADAM7[pass].dy);
        if (il.passWidth != 0 && il.passHeight != 0) break;
    }
    il.pass = pass;
    il.passRow = 0;
    if (pass == 7) {
        il.complete = true;
        return;
    }
    // Fits: a pass row is never longer than a whole image row.
    il.passRowBytes = static_cast<int32_t>((uint64_t(il.passWidth) * PixelBits(page) + 7) / 8);
    std::memset(r.previousRow, 0, static_cast<size_t>(il.passRowBytes));
    p.expectFilter = true;
    p.rowFill = 0;
}

// Whole pixels of B bytes from a pass row to every dx-th pixel of the image
// row from x0; the size a constant, so each copy is a few moves, not a call.
template <size_t B>
void ScatterPixels(uint8_t* row, const uint8_t* passRow, uint32_t count, uint32_t x0, uint32_t dx) {
    uint8_t* to = row + size_t(x0) * B;
    for (uint32_t i = 0; i < count; ++i, to += size_t(dx) * B, passRow += B) std::memcpy(to, passRow, B);
}

// Spreads one unfiltered pass row into its image row.
void Scatter(PngPage* page, const uint8_t* passRow) {
    const PngReader& r = *page->reader;
    const PngInterlacePass& il = r.progress.interlace;
    const Adam7Pass& p = ADAM7[il.pass];
    uint8_t* row = r.image + size_t(p.y0 + il.passRow * p.dy) * size_t(r.rowBytes);
    const uint32_t bits = PixelBits(page);
    if (bits % 8 == 0) {
        switch (bits / 8) {
            case 1: ScatterPixels<1>(row, passRow, il.passWidth, p.x0, p.dx); return;
            case 2: ScatterPixels<2>(row, passRow, il.passWidth, p.x0, p.dx); return;
            case 3: ScatterPixels<3>(row, passRow, il.passWidth, p.x0, p.dx); return;
            case 4: ScatterPixels<4>(row, passRow, il.passWidth, p.x0, p.dx); return;
            case 6: ScatterPixels<6>(row, passRow, il.passWidth, p.x0, p.dx); return;
            case 8: ScatterPixels<8>(row, passRow, il.passWidth, p.x0, p.dx); return;
            default: break;
        }
        const size_t bytes = bits / 8;
        for (uint32_t i = 0; i < il.passWidth; ++i)
            std::memcpy(row + size_t(p.x0 + i * p.dx) * bytes, passRow + size_t(i) * bytes, bytes);
        return;
    }
    // Pixels of less than a byte, or of 12 bits: bit by bit, most significant first.
    for (uint32_t i = 0; i < il.passWidth; ++i) {
        const uint64_t from = uint64_t(i) * bits;
        const uint64_t to = uint64_t(p.x0 + i * p.dx) * bits;
        for (uint32_t b = 0; b < bits; ++b) {
            const uint64_t s = from + b;
            const uint64_t d = to + b;
            const uint8_t bit = static_cast<uint8_t>((passRow[s >> 3] >> (7 - (s & 7))) & 1u);
            const uint8_t mask = static_cast<uint8_t>(0x80u >> (d & 7));
            row[d >> 3] = static_cast<uint8_t>(bit ? (row[d >> 3] | mask) : (row[d >> 3] & ~mask));
        }
    }
}

}  // namespace

void PngInterlaceStart(PngPage* page) {
    PngReadProgress& p = page->reader->progress;
    p.interlace.complete = false;
    EnterPass(page, 0);
}

int32_t PngInterlaceConsume(PngPage* page) {
    PngReader& r = *page->reader;
    PngReadProgress& p = r.progress;
    PngInterlacePass& il = p.interlace;
    while (il.pass < 7) {
        if (p.rowPos >= p.outAvail) return 0;
        if (p.expectFilter) {
            if (PngTakeFilterType(page) != 0) return VEK_E_GENERAL;
            continue;
        }
        if (p.rowFill == 0 && p.outAvail - p.rowPos >= il.passRowBytes) {
            // The whole pass row is decoded: unfiltered from outBuf, not copied first.
            r.unfilter->byType[p.filterType](r.row, r.outBuf + p.rowPos, r.previousRow, r.filterDistance,
                                             il.passRowBytes);
            p.rowPos += il.passRowBytes;
        } else {
            const int32_t n = std::min(il.passRowBytes - p.rowFill, p.outAvail - p.rowPos);
            std::memcpy(r.row + p.rowFill, r.outBuf + p.rowPos, static_cast<size_t>(n));
            p.rowPos += n;
            p.rowFill += n;
            if (p.rowFill < il.passRowBytes) continue;
            r.unfilter->byType[p.filterType](r.row, r.row, r.previousRow, r.filterDistance, il.passRowBytes);
        }
        Scatter(page, r.row);
        std::swap(r.previousRow, r.row);
        p.expectFilter = true;
        p.rowFill = 0;
        if (++il.passRow == il.passHeight) EnterPass(page, il.pass + 1);
    }
    return 0;
}

}  // namespace vek
