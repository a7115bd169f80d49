/*
 * Turns packed page rows into 8-bit PNM samples and PNM images into packed page rows. When
 * decoding, PnmLayoutFor comes first: it refuses pages that RowToPnm cannot handle and yields the
 * maxval RowToPnm inverts with. When encoding, PnmToPage settles the format, then rescales or
 * indexes each row of samples and hands it to PackRow. Nothing is kept between calls, and failures
 * come back as text, with an empty string for success.
 */
#include "common/pixels.h"

#include <unordered_map>

namespace vekhost {
namespace {

bool PackableDepth(uint32_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8; }

}  // namespace

// Adding half of `from` before the division rounds to nearest: 128 of 0..255 to 0..15 is (1920 +
// 127) / 255 = 8. `from` must not be 0 unless `to` is 0 too.
uint32_t Rescale(uint32_t v, uint32_t from, uint32_t to) { return from == to ? v : (v * to + from / 2) / from; }

void PackRow(const std::vector<uint32_t>& values, uint32_t bits, uint8_t* out) {
    if (bits == 8) {
        for (size_t i = 0; i < values.size(); i++) out[i] = uint8_t(values[i]);
        return;
    }
    // Bits past the last sample stay zero.
    size_t bytes = (values.size() * bits + 7) / 8;
    // The loop below only ORs bits in, so the bytes must start at zero.
    for (size_t i = 0; i < bytes; i++) out[i] = 0;
    for (size_t i = 0; i < values.size(); i++) {
        size_t bit = i * bits;
        // The first sample lands in the high bits. With 4 bits, sample 0 is shifted by 4 and
        // sample 1 by 0; with 1 bit, sample 10 goes to byte 1, shifted by 5. A value of 2^bits or
        // more would spill into its neighbour.
        out[bit / 8] = uint8_t(out[bit / 8] | (values[i] << (8 - bits - bit % 8)));
    }
}

std::string PnmLayoutFor(const PageFormat& format, PnmLayout& layout) {
    // Tested before the shift below, which is undefined for 32 bits or more.
    if (!PackableDepth(format.bitsPerSample))
        return "unsupported BitsPerSample " + std::to_string(format.bitsPerSample);
    uint32_t maxval = (1u << format.bitsPerSample) - 1;
    if (format.samplesPerPixel == 1 && (format.photometric == 0 || format.photometric == 1)) {
        layout = {1, maxval};
    } else if (format.samplesPerPixel == 1 && format.photometric == 3) {
        // Palette colours come out as 8-bit values whatever the depth of the index, hence 255 and
        // not maxval.
        layout = {3, 255};
    } else if (format.samplesPerPixel == 3 && format.photometric == 2) {
        layout = {3, maxval};
    } else {
        return "unsupported page: SamplesPerPixel " + std::to_string(format.samplesPerPixel) +
               ", PhotometricInterpretation " + std::to_string(format.photometric);
    }
    return std::string();
}

void RowToPnm(const PageFormat& format, const PnmLayout& layout, const uint8_t* row, uint8_t* out) {
    uint32_t bits = format.bitsPerSample;
    if (format.photometric == 3) {
        size_t entries = format.palette.size();
        // The smaller of the two counts bounds the lookup, so an index can neither run past the
        // entries kept nor use one beyond the announced count.
        if (format.colorMapEntries < entries) entries = format.colorMapEntries;
        for (uint32_t x = 0; x < format.width; x++) {
            uint32_t index = PackedSample(row, x, bits);
            for (int c = 0; c < 3; c++)
                out[3 * size_t(x) + size_t(c)] = index < entries ? uint8_t(format.palette[index][size_t(c)] >> 8) : 0;
        }
        return;
    }
    uint64_t samples = uint64_t(format.width) * format.samplesPerPixel;
    bool invert = format.samplesPerPixel == 1 && format.photometric == 0;
    for (uint64_t i = 0; i < samples; i++) {
        uint32_t v = PackedSample(row, i, bits);
        // With 4 bits, maxval is 15 and a white-is-zero sample of 3 becomes 12.
        out[i] = uint8_t(invert ? layout.maxval - v : v);
    }
}

// On a refusal `format` and `rows` may already be changed or half filled, so they count only when
// the result is empty.
std::string PnmToPage(const PnmImage& image, const EncodeOptions& options, PageFormat& format,
                      std::vector<uint8_t>& rows) {
    format = PageFormat();
    format.width = image.width;
    format.height = image.height;
    if (options.depth != 0 && options.depth != 1 && options.depth != 4 && options.depth != 8)
        return "--depth must be 1, 4 or 8";
    if (options.dpi > 65535) return "--dpi must be between 1 and 65535";
    if (options.dpi != 0) {
        format.hasResolution = true;
        format.xResolution[0] = format.yResolution[0] = options.dpi;
        format.xResolution[1] = format.yResolution[1] = 1;
    }
    uint32_t depth = options.depth;
    if (options.palette) {
        if (depth == 0) depth = 8;
        format.photometric = 3;
    } else if (image.channels == 3) {
        if (depth != 0 && depth != 8) return "an RGB image is written with 8 bits per sample (or use --palette)";
        depth = 8;
        format.photometric = 2;
        format.samplesPerPixel = 3;
    } else {
        // The smallest accepted depth that covers maxval: a maxval of 7 gives 4 bits, and the
        // samples are then stretched to 0..15, so 7 becomes 15.
        if (depth == 0) depth = image.maxval <= 1 ? 1 : image.maxval <= 15 ? 4 : 8;
        format.photometric = 1;
    }
    format.bitsPerSample = depth;

    uint64_t rowBytes = RowBytes(format);
    if (rowBytes * image.height > kMaxPnmSamples) return "image too large";
    rows.assign(size_t(rowBytes * image.height), 0);
    const uint32_t samplesPerRow = image.width * format.samplesPerPixel;
    std::vector<uint32_t> values(samplesPerRow);
    std::unordered_map<uint32_t, uint32_t> indexOf;
    const uint32_t maxEntries = 1u << depth;
    const uint32_t top = (1u << depth) - 1;
    const uint8_t* in = image.samples.data();
    for (uint32_t y = 0; y < image.height; y++) {
        for (uint32_t x = 0; x < image.width; x++, in += image.channels) {
            if (!options.palette) {
                for (uint32_t c = 0; c < image.channels; c++)
                    values[size_t(x) * image.channels + c] = Rescale(in[c], image.maxval, top);
                continue;
            }
            uint32_t r = Rescale(in[0], image.maxval, 255);
            uint32_t g = image.channels == 3 ? Rescale(in[1], image.maxval, 255) : r;
            uint32_t b = image.channels == 3 ? Rescale(in[2], image.maxval, 255) : r;
            uint32_t key = (r << 16) | (g << 8) | b;
            auto found = indexOf.find(key);
            if (found == indexOf.end()) {
                if (indexOf.size() == maxEntries)
                    return "the image has more than " + std::to_string(maxEntries) +
                           " colours, more than a palette of depth " + std::to_string(depth) + " holds";
                // The size is taken before the insertion, so colours are numbered from 0 in order
                // of first appearance, in step with the push_back into the palette below.
                found = indexOf.emplace(key, uint32_t(indexOf.size())).first;
                // Times 257 repeats the byte in both halves, 0xAB to 0xABAB, so 255 reaches 65535
                // and the high byte RowToPnm reads is the 8-bit colour again.
                format.palette.push_back({uint16_t(r * 257), uint16_t(g * 257), uint16_t(b * 257)});
            }
            values[x] = found->second;
        }
        PackRow(values, depth, rows.data() + size_t(rowBytes) * y);
    }
    format.colorMapEntries = uint32_t(format.palette.size());
    return std::string();
}

}  // namespace vekhost
