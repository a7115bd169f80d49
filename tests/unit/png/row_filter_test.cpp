// The writer's row filters: the 16-byte forms give the plain forms' bytes
// for every filter, pixel size and row length, and every filtered row
// unfilters back to the row it came from.
#include <gtest/gtest.h>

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

}  // namespace
