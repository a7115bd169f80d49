// Pixel conversions of the CLI between the driver's rows and PNM rasters.
#include <gtest/gtest.h>

#include "common/pixels.h"

namespace {

// Nothing here compares the number of samples with the dimensions: the caller must pass channels *
// width * height of them, one byte each.
vekhost::PnmImage Image(uint32_t channels, uint32_t width, uint32_t height, uint32_t maxval,
                        std::vector<uint8_t> samples) {
    vekhost::PnmImage image;
    image.channels = channels;
    image.width = width;
    image.height = height;
    image.maxval = maxval;
    image.samples = std::move(samples);
    return image;
}

// Encode then decode one image: the PNM pixels the decoder would write.
std::vector<uint8_t> RoundTrip(const vekhost::PnmImage& image, const vekhost::EncodeOptions& options,
                               vekhost::PageFormat& format, vekhost::PnmLayout& layout) {
    std::vector<uint8_t> rows;
    // EXPECT and not ASSERT, because ASSERT returns without a value and so can't be used in a
    // function that returns one.
    EXPECT_EQ(vekhost::PnmToPage(image, options, format, rows), "");
    EXPECT_EQ(vekhost::PnmLayoutFor(format, layout), "");
    size_t rowBytes = size_t(vekhost::RowBytes(format));
    // Rows are packed and padded to whole bytes: 11 bilevel pixels take two bytes, not eleven.
    EXPECT_EQ(rows.size(), rowBytes * image.height);
    // PNM rasters have one byte per sample whatever the depth, so the output stride is width times
    // channels, while the input stride is rowBytes.
    std::vector<uint8_t> out(size_t(image.width) * layout.channels * image.height);
    for (uint32_t y = 0; y < image.height; y++)
        vekhost::RowToPnm(format, layout, rows.data() + rowBytes * y,
                          out.data() + size_t(image.width) * layout.channels * y);
    return out;
}

// The default options leave the depth to the maxval: 1 gives 1 bit, 15 gives 4 and 255 gives 8.
// Five samples make an odd count, so the last byte of the packed rows shows where the padding
// goes. At 4 bits the samples pair up as 0F, 0F and F0, with the last low nibble zero.
TEST(Encode, DepthFollowsTheMaxvalAndRowsArePackedMsbFirst) {
    const struct {
        uint32_t maxval;
        uint32_t depth;
        std::vector<uint8_t> row;  // of samples 0, max, 0, max, max
    } cases[] = {
        {1, 1, {0x58}},        // 0 1 0 1 1 then three zero padding bits
        {15, 4, {0x0F, 0x0F, 0xF0}},
        {255, 8, {0, 255, 0, 255, 255}},
    };
    for (const auto& c : cases) {
        uint8_t m = uint8_t(c.maxval);
        vekhost::PageFormat format;
        std::vector<uint8_t> rows;
        ASSERT_EQ(vekhost::PnmToPage(Image(1, 5, 1, c.maxval, {0, m, 0, m, m}), {}, format, rows), "");
        EXPECT_EQ(format.bitsPerSample, c.depth) << c.maxval;
        EXPECT_EQ(format.photometric, 1u);
        EXPECT_EQ(format.samplesPerPixel, 1u);
        EXPECT_EQ(rows, c.row) << c.maxval;
    }
}

TEST(Encode, OtherMaxvalsAndDepthsAreRescaled) {
    vekhost::PageFormat format;
    std::vector<uint8_t> rows;
    vekhost::EncodeOptions toFour;
    toFour.depth = 4;
    ASSERT_EQ(vekhost::PnmToPage(Image(1, 4, 1, 255, {0, 17, 128, 255}), toFour, format, rows), "");
    // Going from 255 to 15 divides by 17 with rounding: 17 gives 1, 128 gives 7.53 and so 8, and
    // 255 gives 15. Packed in pairs that is 0x01 0x8F; plain truncation would give 0x7F for the
    // second byte.
    EXPECT_EQ(rows, (std::vector<uint8_t>{0x01, 0x8F}));
    // maxval 100 goes to 8 bits: 50 becomes 128 (rounded), 100 becomes 255.
    ASSERT_EQ(vekhost::PnmToPage(Image(1, 3, 1, 100, {0, 50, 100}), {}, format, rows), "");
    EXPECT_EQ(format.bitsPerSample, 8u);
    EXPECT_EQ(rows, (std::vector<uint8_t>{0, 128, 255}));
}

TEST(Encode, RefusesWhatTheDriverCannotWrite) {
    vekhost::PageFormat format;
    std::vector<uint8_t> rows;
    vekhost::EncodeOptions rgbDepth4;
    rgbDepth4.depth = 4;
    // Three channels at 4 bits would only be possible through a palette, which these options don't
    // ask for.
    EXPECT_NE(vekhost::PnmToPage(Image(3, 1, 1, 255, {1, 2, 3}), rgbDepth4, format, rows), "");
    vekhost::EncodeOptions depth2;
    depth2.depth = 2;
    // Depth 2 is refused even for gray.
    EXPECT_NE(vekhost::PnmToPage(Image(1, 1, 1, 255, {1}), depth2, format, rows), "");

    // 3 colours do not fit a 1-bit palette; the message says how many fit.
    vekhost::EncodeOptions palette1;
    palette1.palette = true;
    palette1.depth = 1;
    // Each of the three pixels is a gray RGB triple, so the count is about distinct colours and
    // not about samples.
    std::string why = vekhost::PnmToPage(Image(3, 3, 1, 255, {1, 1, 1, 2, 2, 2, 3, 3, 3}), palette1, format, rows);
    EXPECT_NE(why.find("more than 2 colours"), std::string::npos) << why;
}

TEST(Encode, ResolutionComesFromDpi) {
    vekhost::PageFormat format;
    std::vector<uint8_t> rows;
    vekhost::EncodeOptions options;
    ASSERT_EQ(vekhost::PnmToPage(Image(1, 1, 1, 255, {7}), options, format, rows), "");
    // Without a dpi option no resolution is made up.
    EXPECT_FALSE(format.hasResolution);
    options.dpi = 300;
    ASSERT_EQ(vekhost::PnmToPage(Image(1, 1, 1, 255, {7}), options, format, rows), "");
    EXPECT_TRUE(format.hasResolution);
    // The value is a fraction of numerator and denominator, so 300 dpi is 300/1.
    EXPECT_EQ(format.xResolution[0], 300u);
    EXPECT_EQ(format.xResolution[1], 1u);
    EXPECT_EQ(format.yResolution[0], 300u);
}

TEST(RoundTrip, EveryLayoutGivesBackItsPixels) {
    std::vector<uint8_t> rgb;
    // The levels are 0, 80, 160 and 240. Three samples per pixel against a cycle of four give just
    // four different pixels, the first being (0, 80, 160) and the second (240, 0, 80), which
    // easily fit a palette.
    for (int i = 0; i < 7 * 3 * 3; i++) rgb.push_back(uint8_t((i % 4) * 80));  // 4 levels per channel
    std::vector<uint8_t> gray;
    // 18 samples cover all the values 0 to 15, so the 4-bit palette case below is filled to its
    // last entry.
    for (int i = 0; i < 9 * 2; i++) gray.push_back(uint8_t(i % 16));
    const struct {
        const char* what;
        vekhost::PnmImage image;
        bool palette;
        uint32_t depth;
        uint32_t photometric;
    } cases[] = {
        {"rgb", Image(3, 7, 3, 255, rgb), false, 8, 2},
        {"rgb as 8-bit palette", Image(3, 7, 3, 255, rgb), true, 8, 3},
        {"gray 4 bits", Image(1, 9, 2, 15, gray), false, 4, 1},
        {"gray as 4-bit palette", Image(1, 9, 2, 15, gray), true, 4, 3},
        {"bilevel", Image(1, 11, 1, 1, {1, 0, 1, 1, 0, 0, 0, 1, 1, 1, 0}), false, 1, 1},
    };
    for (const auto& c : cases) {
        vekhost::EncodeOptions options;
        options.palette = c.palette;
        // 0 leaves the depth to the encoder, so for the cases without a palette the expected depth
        // also tests how it follows from the maxval.
        options.depth = c.palette ? c.depth : 0;
        vekhost::PageFormat format;
        vekhost::PnmLayout layout;
        std::vector<uint8_t> back = RoundTrip(c.image, options, format, layout);
        EXPECT_EQ(format.bitsPerSample, c.depth) << c.what;
        EXPECT_EQ(format.photometric, c.photometric) << c.what;
        if (c.palette && c.image.channels == 1) {
            // A gray palette decodes to RGB with equal channels, at 8 bits.
            ASSERT_EQ(layout.channels, 3u);
            // 17 is 255 / 15, the step from 4-bit to 8-bit levels: sample 15 becomes 255 and
            // sample 1 becomes 17. Only the first channel of each pixel is compared.
            for (size_t i = 0; i < c.image.samples.size(); i++)
                EXPECT_EQ(back[3 * i], c.image.samples[i] * 17) << c.what << " pixel " << i;
        } else {
            EXPECT_EQ(layout.maxval, c.image.maxval) << c.what;
            EXPECT_EQ(back, c.image.samples) << c.what;
        }
    }
}

TEST(Decode, WhiteIsZeroIsInvertedAndIndicesPastThePaletteAreBlack) {
    vekhost::PageFormat format;
    format.width = 8;
    format.height = 1;
    format.bitsPerSample = 1;
    // Photometric 0 means that zero is white, while a PNM raster has its maxval as white, so each
    // bit must be flipped.
    format.photometric = 0;
    vekhost::PnmLayout layout;
    ASSERT_EQ(vekhost::PnmLayoutFor(format, layout), "");
    EXPECT_EQ(layout.maxval, 1u);
    uint8_t row = 0xA0;  // 1 0 1 0 0 0 0 0
    std::vector<uint8_t> out(8);
    vekhost::RowToPnm(format, layout, &row, out.data());
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 1, 0, 1, 1, 1, 1, 1}));

    format.bitsPerSample = 4;
    format.width = 3;
    format.photometric = 3;
    // Palette entries have 16 bits per channel and the raster keeps the high byte: 0x1234 gives
    // 0x12 and 0x00FF gives 0x00, without rounding.
    format.palette = {{0x1234, 0x5678, 0x9ABC}, {0xFFFF, 0x8000, 0x00FF}};
    format.colorMapEntries = 2;
    ASSERT_EQ(vekhost::PnmLayoutFor(format, layout), "");
    // The last nibble is padding, since the width is 3. Index 15 lies past the two entries.
    const uint8_t indices[2] = {0x01, 0xF0};  // 0, 1, 15
    // The filler shows that the three zeros of the last pixel are really written and not left over
    // from a cleared buffer.
    out.assign(9, 0xEE);
    vekhost::RowToPnm(format, layout, indices, out.data());
    EXPECT_EQ(out, (std::vector<uint8_t>{0x12, 0x56, 0x9A, 0xFF, 0x80, 0x00, 0, 0, 0}));
}

TEST(Decode, RefusesLayoutsItCannotShow) {
    vekhost::PageFormat format;
    format.width = 1;
    format.height = 1;
    vekhost::PnmLayout layout;
    // The cases are, in order, too many bits, an unusual depth, gray with a second sample, RGB
    // with a fourth, three samples called gray, an unsupported photometric value and no bits at
    // all. Each must give a reason rather than a layout.
    const struct {
        uint32_t bits, spp, photometric;
    } cases[] = {{16, 1, 1}, {3, 1, 1}, {8, 2, 1}, {8, 4, 2}, {8, 3, 1}, {8, 1, 5}, {0, 1, 1}};
    for (const auto& c : cases) {
        format.bitsPerSample = c.bits;
        format.samplesPerPixel = c.spp;
        format.photometric = c.photometric;
        EXPECT_NE(vekhost::PnmLayoutFor(format, layout), "") << c.bits << "/" << c.spp << "/" << c.photometric;
    }
}

}  // namespace
