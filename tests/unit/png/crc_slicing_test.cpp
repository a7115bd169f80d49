// The eight-bytes-a-step CRC against the byte-at-a-time form: every length
// and alignment around the step, long ranges, and registers carried over
// pieces that split a step.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "png/chunks.h"
#include "png/crc.h"

namespace {

TEST(PngCrcSlicing, GivesTheBytewiseValues) {
    std::mt19937 random(99);
    std::vector<uint8_t> bytes(70000);
    for (uint8_t& b : bytes) b = uint8_t(random());
    for (size_t offset = 0; offset < 8; ++offset)
        for (size_t length : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(15), size_t(16),
                              size_t(17), size_t(63), size_t(1000), size_t(65535)}) {
            const uint8_t* p = bytes.data() + offset;
            for (uint32_t start : {0xFFFFFFFFu, 0u, 0x12345678u})
                ASSERT_EQ(vek::PngCrcUpdate(start, p, length), vek::PngCrcUpdatePlain(start, p, length))
                    << "offset " << offset << " length " << length;
        }
    // Pieces of 3, 5, 11 ... bytes give the register of the whole range.
    uint32_t pieces = 0xFFFFFFFFu;
    size_t at = 0;
    for (size_t step = 3; at + step <= bytes.size(); at += step, step = step * 2 % 97 + 1)
        pieces = vek::PngCrcUpdate(pieces, bytes.data() + at, step);
    EXPECT_EQ(pieces, vek::PngCrcUpdatePlain(0xFFFFFFFFu, bytes.data(), at));
}

}  // namespace
