/*
 * Works out how few bits an image's pixels can be stored in and packs them that way. TakeCensus
 * reads the pixels once for their distinct colours and gray values, ChooseReducedForm prices the
 * possible forms from that, and ReduceToSmallestForm runs both and then reads the pixels again to
 * write the rows. Both passes go through PixelColour, so the second meets exactly the colours the
 * first counted. Palette indices rest on order: the colours enter a second ColourTable in census
 * order, so an index there is also the position in the palette.
 */
#include "common/colour_reduction.h"

#include <algorithm>
#include <array>

#include "common/pixels.h"

namespace vekhost {
namespace {

// At most kMaxPaletteColours colours by open addressing in twice as many
// slots, so that a probe always meets an empty slot soon. Slots hold the
// colour plus one: 0 is an empty slot, and 0x000000 a colour like any other.
class ColourTable {
public:
    // A power of two, so that masking with kSlots - 1 wraps a probe from slot 511 to slot 0. At
    // most 256 of the 512 slots fill, which is what ends the endless loop in Find.
    static constexpr uint32_t kSlots = 2 * kMaxPaletteColours;
    static constexpr uint32_t kFull = UINT32_MAX;

    // The colour's index (in order of insertion), inserting it when it is
    // new; kFull when a new colour finds the table holding its most already.
    uint32_t Find(uint32_t rgb) {
        uint32_t slot = Hash(rgb);
        for (;; slot = (slot + 1) & (kSlots - 1)) {
            // Keys must stay below UINT32_MAX, whose stored form would wrap to 0 and read as an
            // empty slot; PixelColour gives 24 bits at most.
            if (keys_[slot] == rgb + 1) return index_[slot];
            if (keys_[slot] == 0) break;
        }
        // Tested only after the probe, so a full table still finds the colours it has; the 257th
        // distinct colour is refused and changes nothing.
        if (count_ == kMaxPaletteColours) return kFull;
        keys_[slot] = rgb + 1;
        index_[slot] = count_;
        colours_[count_] = rgb;
        return count_++;
    }
    // The colours in order of insertion.
    std::vector<uint32_t> Colours() const { return std::vector<uint32_t>(colours_.begin(), colours_.begin() + count_); }

private:
    // Multiplies modulo 2^32 and keeps the top 9 bits, a slot number from 0 to 511.
    static uint32_t Hash(uint32_t rgb) { return (rgb * 2654435761u) >> (32 - 9); }
    static_assert(kSlots == 1u << 9, "the hash gives 9 bits");
    std::array<uint32_t, kSlots> keys_{};
    std::array<uint32_t, kSlots> index_{};
    std::array<uint32_t, kMaxPaletteColours> colours_{};
    uint32_t count_ = 0;
};

// The pixel at `in` as 0xRRGGBB of 8-bit samples.
uint32_t PixelColour(const uint8_t* in, uint32_t channels, uint32_t maxval) {
    // The clamp keeps a sample within its 8 bits, so it cannot spill into its neighbour when
    // shifted.
    const uint32_t r = std::min(Rescale(in[0], maxval, 255), 255u);
    // One gray sample fills all three bytes: 0x80 becomes 0x808080.
    if (channels == 1) return r * 0x010101u;
    const uint32_t g = std::min(Rescale(in[1], maxval, 255), 255u);
    const uint32_t b = std::min(Rescale(in[2], maxval, 255), 255u);
    return (r << 16) | (g << 8) | b;
}

bool IsGray(uint32_t rgb) { return (rgb >> 16) == (rgb & 0xFF) && ((rgb >> 8) & 0xFF) == (rgb & 0xFF); }

// Gray of `depth` bits holds the 8-bit values that are multiples of 255 / (2^depth - 1).
uint32_t GrayStep(uint32_t depth) { return 255 / ((1u << depth) - 1); }

// Depths of 3, 5, 6 and 7 bits are not used, so 5 colours take 4 bits and 17 take 8.
uint32_t PaletteDepth(size_t colours) { return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8; }

// Each row is padded to whole bytes and has a filter byte: 10 pixels of 1 bit take 2 + 1 = 3
// bytes.
uint64_t RawBytes(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
    return uint64_t(height) * ((uint64_t(width) * bitsPerPixel + 7) / 8 + 1);
}

}  // namespace

ColourCensus TakeCensus(const PnmImage& image) {
    ColourCensus census;
    ColourTable table;
    std::array<bool, 256> grays{};
    const uint64_t pixels = uint64_t(image.width) * image.height;
    const uint32_t channels = image.channels == 3 ? 3 : 1;
    // Too few samples for the stated size: nothing is read, and the census claims neither gray nor
    // few colours, which makes the choice fall on Colour.
    if (image.samples.size() / channels < pixels) return ColourCensus{false, 8, false, {}};
    const uint8_t* in = image.samples.data();
    // No 24-bit colour equals this, so the first pixel is always looked up.
    uint32_t last = UINT32_MAX;
    for (uint64_t i = 0; i < pixels && (census.allGray || census.fewColours); ++i, in += channels) {
        const uint32_t rgb = PixelColour(in, channels, image.maxval);
        // Runs of one colour are common; each run costs one look-up.
        if (rgb == last) continue;
        last = rgb;
        if (census.allGray) {
            if (IsGray(rgb))
                grays[rgb & 0xFF] = true;
            else
                census.allGray = false;
        }
        if (census.fewColours && table.Find(rgb) == ColourTable::kFull) census.fewColours = false;
    }
    if (census.allGray) {
        census.grayDepth = 8;
        // Tries the least depth first, with steps 255, 85 and 17. Grays 0, 85 and 255 fail at 1
        // bit, since 85 is no multiple of 255, and hold at 2 bits.
        for (uint32_t depth : {1u, 2u, 4u}) {
            bool holds = true;
            for (uint32_t v = 0; v < 256 && holds; ++v) holds = !grays[v] || v % GrayStep(depth) == 0;
            if (holds) {
                census.grayDepth = depth;
                break;
            }
        }
    }
    if (census.fewColours) census.colours = table.Colours();
    return census;
}

ReducedForm ChooseReducedForm(const ColourCensus& census, uint32_t width, uint32_t height) {
    ReducedForm best{ReducedKind::Colour, 8};
    uint64_t bestBytes = RawBytes(width, height, 24);
    if (census.allGray) {
        // Needs no comparison: at 8 bits or fewer, gray rows are never longer than 24-bit ones.
        best = {ReducedKind::Gray, census.grayDepth};
        bestBytes = RawBytes(width, height, census.grayDepth);
    }
    if (census.fewColours) {
        const uint32_t depth = PaletteDepth(census.colours.size());
        // The palette is priced at all 2^depth entries of 3 bytes. A 100 x 100 image of grays 0
        // and 100 needs 8-bit gray, 10100 bytes, but as a 1-bit palette takes 1400 + 6.
        const uint64_t bytes = RawBytes(width, height, depth) + 3 * (uint64_t(1) << depth);
        if (bytes < bestBytes) best = {ReducedKind::Palette, depth};
    }
    return best;
}

std::string ReduceToSmallestForm(const PnmImage& image, uint32_t dpi, PageFormat& format, std::vector<uint8_t>& rows) {
    const ColourCensus census = TakeCensus(image);
    const ReducedForm form = ChooseReducedForm(census, image.width, image.height);
    if (form.kind == ReducedKind::Colour) {
        EncodeOptions options;
        options.dpi = dpi;
        return PnmToPage(image, options, format, rows);
    }
    format = PageFormat();
    format.width = image.width;
    format.height = image.height;
    format.bitsPerSample = form.depth;
    format.photometric = form.kind == ReducedKind::Gray ? 1 : 3;
    if (dpi > 65535) return "--dpi must be between 1 and 65535";
    if (dpi != 0) {
        format.hasResolution = true;
        format.xResolution[0] = format.yResolution[0] = dpi;
        format.xResolution[1] = format.yResolution[1] = 1;
    }
    ColourTable indices;
    if (form.kind == ReducedKind::Palette)
        for (uint32_t rgb : census.colours) {
            // Inserted in the order of the palette entries, so Find later returns the entry's
            // position.
            indices.Find(rgb);
            // Times 257 repeats the byte in 16 bits: 0x80 becomes 0x8080 and 0xFF becomes 0xFFFF.
            format.palette.push_back({uint16_t((rgb >> 16) * 257), uint16_t(((rgb >> 8) & 0xFF) * 257),
                                      uint16_t((rgb & 0xFF) * 257)});
        }
    format.colorMapEntries = uint32_t(format.palette.size());

    const uint64_t rowBytes = RowBytes(format);
    const uint32_t channels = image.channels == 3 ? 3 : 1;
    if (rowBytes * image.height > kMaxPnmSamples) return "image too large";
    if (image.samples.size() / channels < uint64_t(image.width) * image.height) return "the raster is shorter";
    rows.assign(size_t(rowBytes * image.height), 0);
    std::vector<uint32_t> values(image.width);
    const uint32_t step = GrayStep(form.depth);
    const uint8_t* in = image.samples.data();
    uint32_t last = UINT32_MAX, lastValue = 0;
    for (uint32_t y = 0; y < image.height; y++) {
        for (uint32_t x = 0; x < image.width; x++, in += channels) {
            const uint32_t rgb = PixelColour(in, channels, image.maxval);
            if (rgb != last) {
                last = rgb;
                // Dividing by the step gives the packed gray sample: at 4 bits, 51 / 17 = 3.
                lastValue = form.kind == ReducedKind::Gray ? (rgb & 0xFF) / step : indices.Find(rgb);
                // The census saw every colour; a miss would be an index past the palette.
                if (form.kind == ReducedKind::Palette && lastValue >= census.colours.size())
                    return "a colour the census did not count";
            }
            values[x] = lastValue;
        }
        PackRow(values, form.depth, rows.data() + size_t(rowBytes) * y);
    }
    return std::string();
}

}  // namespace vekhost
