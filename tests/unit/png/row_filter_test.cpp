// The writer's row filters: the 16-byte forms give the plain forms' bytes
// for every filter, pixel size and row length, and every filtered row
// unfilters back to the row it came from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_filter_support.h"
#include "png/row_filter.h"
#include "png/unfilter.h"

using namespace pagetest;

namespace {

TEST(RowFilter, FastFormsGiveThePlainBytesAndUnfilterBack) {
    TestRandom random(11);
    // Pixel sizes of 8-bit gray, 16-bit gray, RGB, 16-bit RGB, and 4 and 8
    // for good measure; lengths around the 16-byte blocks and longer rows.
    const int32_t bytesPerPixel[] = {1, 2, 3, 4, 6, 8};
    const int32_t lengths[] = {1, 2, 3, 5, 15, 16, 17, 18, 31, 33, 47, 48, 49, 100, 1001};
    for (int32_t d : bytesPerPixel)
        for (int32_t length : lengths)
            for (int32_t mode = vek::PNG_FILTER_NONE; mode <= vek::PNG_FILTER_ADAPTIVE; ++mode) {
                SCOPED_TRACE(testing::Message() << "pixel " << d << " bytes, length " << length << ", mode " << mode);
                // 8-bit samples, d of them a pixel; the limit of the colour
                // count is passed by the noise at once.
                vek::PngRowFilter fast, plain;
                vek::PngRowFilterInit(&fast, mode, d, 8, length);
                vek::PngRowFilterInit(&plain, mode, d, 8, length, true);
                std::vector<uint8_t> previous(size_t(length), 0);
                for (int row = 0; row < 4; ++row) {
                    // Noise, and rows of extremes, where Paeth's ties and Average's rounding show.
                    std::vector<uint8_t> raw = random.Bytes(size_t(length));
                    if (row == 2)
                        for (auto& v : raw) v = random.Byte() & 1 ? 255 : 0;
                    std::vector<uint8_t> outFast(size_t(length) + 1), outPlain(size_t(length) + 1);
                    vek::PngFilterRow(&fast, raw.data(), previous.data(), outFast.data());
                    vek::PngFilterRow(&plain, raw.data(), previous.data(), outPlain.data());
                    ASSERT_EQ(outFast, outPlain) << "row " << row;
                    if (mode <= vek::PNG_FILTER_PAETH) {
                        ASSERT_EQ(outFast[0], mode);
                        EXPECT_EQ(std::vector<uint8_t>(outFast.begin() + 1, outFast.end()),
                                  FilterRow(mode, raw, previous, d));
                    }
                    std::vector<uint8_t> back(outFast.begin() + 1, outFast.end());
                    vek::PngUnfilterRowPlain(back.data(), outFast[0], previous.data(), d, length);
                    ASSERT_EQ(back, raw) << "row " << row;
                    previous = raw;
                }
            }
}

// The 16-byte Paeth works in bytes, where one of its distances can pass
// 255; every triple of neighbours (Left, Up, UpLeft) must still choose as
// the plain predictor does. Pixels of 8 bytes (16-bit RGBA) leave a row's
// bytes 8 to 15 with neighbours that are all free: Left and UpLeft are the
// first pixel of each row, Up the second pixel of the row above.
TEST(RowFilter, FastPaethChoosesAsThePredictorForEveryNeighbourTriple) {
    constexpr int32_t d = 8, length = 24;
    vek::PngRowFilter fast;
    vek::PngRowFilterInit(&fast, vek::PNG_FILTER_PAETH, 4, 16, length);
    uint8_t raw[length] = {}, previous[length] = {}, out[length + 1];
    int64_t wrong = 0;
    std::string first;
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            for (int c0 = 0; c0 < 256; c0 += d) {
                for (int k = 0; k < d; ++k) {
                    raw[k] = uint8_t(a);
                    previous[k] = uint8_t(c0 + k);
                    previous[d + k] = uint8_t(b);
                    raw[d + k] = uint8_t(a ^ b ^ k);
                }
                vek::PngFilterRow(&fast, raw, previous, out);
                for (int k = 0; k < d; ++k) {
                    const uint8_t expected = uint8_t(raw[d + k] - PaethPredictor(a, b, c0 + k));
                    if (out[1 + d + k] == expected) continue;
                    if (wrong++ == 0)
                        first = testing::PrintToString(std::vector<int>{a, b, c0 + k, out[1 + d + k], expected});
                }
            }
    EXPECT_EQ(wrong, 0) << "first (a, b, c, got, expected): " << first;
}

}  // namespace
