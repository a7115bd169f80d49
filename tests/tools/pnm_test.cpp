// The PNM reader of the CLI: what it accepts, and that malformed or hostile
// headers are refused with a reason instead of being trusted.
#include <gtest/gtest.h>

#include <cstring>

#include "common/pnm.h"

namespace {

// The length comes from the string and not from a terminator, so rasters may contain zero bytes.
std::string Parse(const std::string& text, vekhost::PnmImage& image) {
    return vekhost::ParsePnm(reinterpret_cast<const uint8_t*>(text.data()), text.size(), image);
}

TEST(PnmParse, AcceptsHeadersWithCommentsAndAnyWhitespace) {
    vekhost::PnmImage image;
    std::string raster = "\x01\x02\x03\x04\x05\x06";
    // Tabs, CR LF and comments may separate the numbers. Exactly one whitespace byte follows the
    // maxval, and the raster starts right after it.
    ASSERT_EQ(Parse("P5\n# made by hand\n3\t2\r\n# maxval next\n255\n" + raster, image), "");
    EXPECT_EQ(image.channels, 1u);
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(image.maxval, 255u);
    EXPECT_EQ(std::string(image.samples.begin(), image.samples.end()), raster);

    // The raster may start with a byte that looks like whitespace or '#'.
    ASSERT_EQ(Parse(std::string("P6 1 1 255 ") + "#\n ", image), "");
    EXPECT_EQ(image.channels, 3u);
    // A parser that skipped further whitespace or comments after the maxval would lose these three
    // bytes and find the raster too short.
    EXPECT_EQ(image.samples, (std::vector<uint8_t>{'#', '\n', ' '}));
}

TEST(PnmParse, RefusesMalformedInput) {
    // In the huge image each dimension is within the limit, but their product is about 4.6e18, so
    // the size must be checked before any memory is reserved. In the case above it the second
    // sample is 16 with a maxval of 15.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"ASCII PNM", "P2 1 1 255 0"},
        {"bitmap PNM", "P4 8 1 \x01"},
        {"no width", "P5"},
        {"zero width", "P5 0 1 255 "},
        {"zero height", "P5 1 0 255 "},
        {"width past 2^31-1", "P5 2147483648 1 255 x"},
        {"absurd number", "P5 99999999999999999999999 1 255 x"},
        {"zero maxval", "P5 1 1 0 x"},
        {"16-bit maxval", "P5 1 1 65535 xx"},
        {"maxval past 65535", "P5 1 1 70000 x"},
        {"no whitespace after maxval", "P5 1 1 255"},
        {"short raster", "P6 2 1 255 abcde"},
        {"sample above maxval", std::string("P5 2 1 15 \x0F\x10", 12)},
        {"huge image", "P5 2147483647 2147483647 255 x"},
        {"letters for numbers", "P5 a b c "},
    };
    for (const auto& c : cases) {
        // A fresh image for each case, so that nothing from an earlier one can affect the result.
        vekhost::PnmImage image;
        EXPECT_NE(Parse(c.text, image), "") << c.what;
    }
}

TEST(PnmParse, ReadsOnlyTheFirstImage) {
    vekhost::PnmImage image;
    ASSERT_EQ(Parse("P5 2 1 255 ABP5 1 1 255 C", image), "");
    // Bytes after the raster are not an error; the second image is ignored.
    EXPECT_EQ(image.samples, (std::vector<uint8_t>{'A', 'B'}));
}

TEST(PnmHeader, IsWhatTheParserReads) {
    std::string text = vekhost::PnmHeader(3, 640, 480, 15);
    EXPECT_EQ(text, "P6\n640 480\n15\n");
    // 921600 samples of 15, the highest value that this maxval allows.
    text += std::string(640 * 480 * 3, '\x0F');
    vekhost::PnmImage image;
    ASSERT_EQ(Parse(text, image), "");
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.maxval, 15u);
}

}  // namespace
