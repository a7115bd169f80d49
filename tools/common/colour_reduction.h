// The smallest lossless form of a PNM image among those the driver writes:
// gray of 1, 2, 4 or 8 bits where every pixel is gray, a palette of 1, 2, 4
// or 8 bits where there are at most 256 colours, else 8-bit colour. What
// `vekpng encode -O` writes before it compresses as hard as it is asked to.
//
// Samples are taken at 8 bits, as the CLI's 8-bit gray, palette and colour
// forms take them: an image of maxval 255 (or 1, 3, 15, whose steps are
// 8-bit values too) decodes to exactly its pixels; another maxval is
// rescaled to 8 bits. The census is one pass over the pixels in bounded
// memory: a table of at most 256 colours and a set of the 256 gray values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/page_session.h"
#include "common/pnm.h"

namespace vekhost {

constexpr uint32_t kMaxPaletteColours = 256;

struct ColourCensus {
    bool allGray = true;     // every pixel has R = G = B
    uint32_t grayDepth = 1;  // the least gray depth that holds every gray value exactly (when allGray)
    bool fewColours = true;  // at most kMaxPaletteColours colours
    // When fewColours: each colour once, as 0xRRGGBB, in the order of first
    // appearance, which the palette keeps (as --palette does): sorting by
    // luminance measured no smaller.
    std::vector<uint32_t> colours;
};

// Counts the colours and gray values of `image`; stops early once the image
// is known to be neither gray nor of few colours.
ColourCensus TakeCensus(const PnmImage& image);

enum class ReducedKind { Gray, Palette, Colour };

struct ReducedForm {
    ReducedKind kind = ReducedKind::Colour;
    uint32_t depth = 8;
};

// The form of the fewest raw bytes (rows, filter bytes and the palette's
// entries) that holds the census; a tie goes to gray, which needs no palette,
// then to the palette.
ReducedForm ChooseReducedForm(const ColourCensus& census, uint32_t width, uint32_t height);

// The page of `image` in its smallest form (dpi 0: no resolution); "" or why
// it cannot be encoded.
std::string ReduceToSmallestForm(const PnmImage& image, uint32_t dpi, PageFormat& format, std::vector<uint8_t>& rows);

}  // namespace vekhost
