// PngUnfilterRow alone: the examples that pin each filter down, and every
// filter and byte distance against the plain forward filters, including
// rows shorter than one pixel and rows long enough for the fast loops.
#include <gtest/gtest.h>

#include <vector>

#include "page_filter_support.h"
#include "png/unfilter.h"

using namespace pagetest;

namespace {

TEST(PageUnfilter, ExamplesOfEachFilter) {
    struct Case {
        const char* what;
        uint8_t type;
        int32_t distance;
        std::vector<uint8_t> row, previous, expected;
    } cases[] = {
        {"none", 0, 1, {1, 2, 3}, {9, 9, 9}, {1, 2, 3}},
        {"sub wraps modulo 256", 1, 1, {0xFF, 2, 3}, {0, 0, 0}, {0xFF, 0x01, 0x04}},
        {"sub at distance 3", 1, 3, {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0}, {1, 2, 3, 5, 7, 9}},
        {"up", 2, 1, {1, 2, 0xFF}, {10, 20, 2}, {11, 22, 1}},
        {"average without overflow", 3, 1, {0xFF, 0}, {0, 0xFF}, {0xFF, 0xFF}},
        {"average truncates", 3, 1, {1, 1}, {3, 4}, {2, 4}},
        // Left = Up = UpLeft: Left.
        {"paeth all equal", 4, 1, {0, 1}, {5, 5}, {5, 6}},
        // Left 0x10, Up 0x20, UpLeft 0x10: p = 0x20, pb = 0, so Up.
        {"paeth picks up", 4, 1, {0x00, 0x00}, {0x10, 0x20}, {0x10, 0x20}},
        // On the first row Up and UpLeft are 0: Paeth is Sub.
        {"paeth on the first row", 4, 2, {1, 2, 3, 4, 5}, {0, 0, 0, 0, 0}, {1, 2, 4, 6, 9}},
        {"distance beyond the row", 1, 4, {1, 2, 3}, {0, 0, 0}, {1, 2, 3}},
        {"empty row", 4, 3, {}, {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> row = c.row;
        vek::PngUnfilterRow(row.data(), c.type, c.previous.data(), c.distance, int32_t(row.size()));
        EXPECT_EQ(row, c.expected) << c.what;
    }
}

TEST(PageUnfilter, EveryFilterAndDistanceUndoesTheForwardFilter) {
    TestRandom random(12345);
    const int32_t lengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 11, 12, 13, 31, 64, 97, 3001};
    for (int32_t distance = 1; distance <= 8; ++distance)
        for (int32_t length : lengths)
            for (int type = 0; type <= 4; ++type) {
                const std::vector<uint8_t> raw = random.Bytes(size_t(length));
                // A smooth previous row as well as a noisy one: Paeth takes other branches then.
                std::vector<uint8_t> previous = random.Bytes(size_t(length));
                if (type % 2) for (size_t i = 0; i < previous.size(); ++i) previous[i] = uint8_t(raw[i] + (i & 3));
                std::vector<uint8_t> row = FilterRow(type, raw, previous, distance);
                vek::PngUnfilterRow(row.data(), uint8_t(type), previous.data(), distance, length);
                ASSERT_EQ(row, raw) << "type " << type << " distance " << distance << " length " << length;
            }
}

// The processor-specific forms against the plain ones, on noisy, smooth and
// few-valued rows (Paeth's choices differ between them) and lengths around the 16-byte
// and pixel steps of the wide loops (and the 12-byte blocks of 3-byte pixels),
// in place and from filtered bytes kept apart.
TEST(PageUnfilter, FastFormsGiveThePlainFormsBytes) {
    TestRandom random(777);
    const int32_t lengths[] = {1, 3, 4, 15, 16, 17, 27, 28, 29, 33, 40, 47, 48, 49, 300, 3001};
    for (int32_t distance = 1; distance <= 8; ++distance)
        for (int32_t length : lengths)
            for (int type = 0; type <= 4; ++type)
                for (int kind = 0; kind <= 2; ++kind) {
                    std::vector<uint8_t> previous = random.Bytes(size_t(length));
                    std::vector<uint8_t> row = random.Bytes(size_t(length));
                    if (kind == 1)
                        for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i & 7), previous[i] = uint8_t(i / 5);
                    if (kind == 2) {
                        // Pixels and rows above of a few values, the extremes among them:
                        // Paeth's distances tie often and reach their limits.
                        static const uint8_t few[] = {0, 1, 2, 127, 128, 129, 253, 254, 255};
                        std::vector<uint8_t> raw(row.size());
                        for (size_t i = 0; i < row.size(); ++i) {
                            raw[i] = few[row[i] % 9];
                            previous[i] = few[previous[i] % 9];
                        }
                        row = FilterRow(type, raw, previous, distance);
                    }
                    std::vector<uint8_t> plain = row;
                    const std::vector<uint8_t> filtered = row;
                    std::vector<uint8_t> apart(row.size(), 0xA5);
                    vek::PngUnfilterRow(row.data(), uint8_t(type), previous.data(), distance, length);
                    vek::PngUnfilterRowPlain(plain.data(), uint8_t(type), previous.data(), distance, length);
                    vek::PngUnfilterRowFrom(apart.data(), filtered.data(), uint8_t(type), previous.data(), distance,
                                            length);
                    ASSERT_EQ(row, plain) << "type " << type << " distance " << distance << " length " << length;
                    ASSERT_EQ(apart, plain) << "from apart: type " << type << " distance " << distance << " length "
                                            << length;
                }
}

}  // namespace
