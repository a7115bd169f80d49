// The eight-bytes-a-step CRC and the carry-less multiply fold against the
// byte-at-a-time form: every length and alignment around a step, long
// ranges, and registers carried over pieces that split a step.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "png/chunks.h"
#include "png/crc.h"

namespace {

// Each form as PngCrcUpdate may choose it; the fold only where the processor has it.
struct CrcForm {
    const char* name;
    uint32_t (*update)(uint32_t, const uint8_t*, size_t);
    bool available;
};

TEST(PngCrcSlicing, EveryFormGivesTheBytewiseValues) {
    const CrcForm forms[] = {
        {"slicing", vek::PngCrcUpdateSlicing, true},
        {"carry-less multiply", vek::PngCrcUpdateCarryless, vek::PngCrcHasCarrylessMultiply()},
        {"chosen", vek::PngCrcUpdate, true},
    };
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(9000);
    for (uint8_t& b : bytes) b = uint8_t(random());
    // Around the 64-byte minimum and the 16-byte lanes of the fold, and the 8192-byte writes.
    const size_t lengths[] = {0, 1, 15, 16, 17, 48, 63, 64, 65, 79, 80, 81, 127, 128, 129, 191, 192, 255, 8192, 8999};
    for (const CrcForm& form : forms) {
        if (!form.available) continue;
        for (size_t offset = 0; offset < 16; ++offset)
            for (size_t length : lengths) {
                if (offset + length > bytes.size()) continue;
                const uint8_t* p = bytes.data() + offset;
                for (uint32_t start : {0xFFFFFFFFu, 0u, 0x80000001u})
                    ASSERT_EQ(form.update(start, p, length), vek::PngCrcUpdatePlain(start, p, length))
                        << form.name << " offset " << offset << " length " << length;
            }
    }
    // A message of all ones and one of zeros: every lane bit set and none.
    for (uint8_t fill : {uint8_t(0x00), uint8_t(0xFF)}) {
        const std::vector<uint8_t> flat(4096, fill);
        EXPECT_EQ(vek::PngCrcUpdate(0xFFFFFFFFu, flat.data(), flat.size()),
                  vek::PngCrcUpdatePlain(0xFFFFFFFFu, flat.data(), flat.size()));
    }
}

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
