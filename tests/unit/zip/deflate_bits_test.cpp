// The compressor's bit writer.
#include <gtest/gtest.h>

#include "zip/bit_writer.h"
#include "zip/deflate_state.h"
#include "zip/zip.h"

namespace vek {
namespace {

// Gives the bit writer an output area of a chosen size, so a test can make it fill after any byte.
// The state points into the fixture's own array, so a copied fixture would still write to the
// original; room must not exceed 8.
struct WriterFixture {
    ZipDeflateState state{};
    uint8_t area[8] = {};
    explicit WriterFixture(int32_t room) {
        state.outputPos = area;
        state.outputFree = room;
    }
    // Counts from the start of the array, so the total carries on when a test refills outputFree.
    size_t Used() const { return size_t(state.outputPos - area); }
};

TEST(DeflateBitWriter, PacksFieldsLeastSignificantBitFirstAndFlushesWithPadding) {
    WriterFixture w(8);
    EXPECT_EQ(ZipPutBits(&w.state, 5, 3), 0);
    EXPECT_EQ(w.Used(), 0u);
    // The new field goes above the 3 pending bits: 5 | 0xFF << 3 is 0x7FD, so 0xFD goes out and 7
    // stays in 3 bits.
    EXPECT_EQ(ZipPutBits(&w.state, 0xFF, 8), 0);
    ASSERT_EQ(w.Used(), 1u);
    EXPECT_EQ(w.area[0], 0xFD);
    EXPECT_EQ(w.state.bitCount, 3);
    EXPECT_EQ(w.state.bitBuffer, 7);
    EXPECT_EQ(ZipFlushBits(&w.state), 0);
    ASSERT_EQ(w.Used(), 2u);
    EXPECT_EQ(w.area[1], 0x07);
    EXPECT_EQ(w.state.bitCount, 0);
    EXPECT_EQ(w.state.bitBuffer, 0);
    EXPECT_EQ(ZipFlushBits(&w.state), 0);  // nothing left: writes nothing
    EXPECT_EQ(w.Used(), 2u);
}

TEST(DeflateBitWriter, FullAreaKeepsTheRestForTheNextWrite) {
    WriterFixture w(1);
    // A full area does not refuse the field: 0xEF is written and 0xBE stays pending, so the caller
    // must not put it again.
    EXPECT_EQ(ZipPutBits(&w.state, 0xBEEF, 16), ZIP_OUTPUT_FULL);
    ASSERT_EQ(w.Used(), 1u);
    EXPECT_EQ(w.area[0], 0xEF);
    EXPECT_EQ(w.state.bitCount, 8);
    w.state.outputPos = w.area + 1;  // a fresh area of one byte
    w.state.outputFree = 1;
    // The new bit lands above the pending 0xBE, making 9 bits; one byte leaves and the bit waits.
    EXPECT_EQ(ZipPutBits(&w.state, 1, 1), ZIP_OUTPUT_FULL);
    EXPECT_EQ(w.area[1], 0xBE);
    EXPECT_EQ(w.state.bitCount, 1);
    w.state.outputFree = 1;
    EXPECT_EQ(ZipFlushBits(&w.state), ZIP_OUTPUT_FULL);  // the area filled with the last byte
    EXPECT_EQ(w.area[2], 0x01);
    EXPECT_EQ(w.state.bitCount, 0);
}

TEST(DeflateBitWriter, FlushResumesAfterAFullArea) {
    WriterFixture w(1);
    w.state.bitBuffer = 0x1ABC;  // 13 bits pending, as after a return of 2
    w.state.bitCount = 13;
    EXPECT_EQ(ZipFlushBits(&w.state), ZIP_OUTPUT_FULL);
    EXPECT_EQ(w.area[0], 0xBC);
    EXPECT_EQ(w.state.bitCount, 5);
    // The last 5 bits need one byte of the two, and the room left over makes this flush return 0.
    w.state.outputFree = 2;
    EXPECT_EQ(ZipFlushBits(&w.state), 0);
    EXPECT_EQ(w.area[1], 0x1A);
    EXPECT_EQ(w.Used(), 2u);
}

}  // namespace
}  // namespace vek
