// Files written through the driver, read by libpng: the same header,
// palette, resolution and rows (libpng also checks the zlib stream's Adler-32).
#include <cstdio>

#include "conformance/conformance_support.h"
#include "conformance/libpng_reader.h"
#include "conformance/write_cases.h"

namespace conformance {
namespace {

TEST(WrittenFilesLibpng, ReadToTheSameRows) {
    const vekhost::DriverHost* driver = Driver();
    ASSERT_NE(driver, nullptr);
    for (const WriteCase& c : AllWriteCases()) {
        SCOPED_TRACE(c.name);
        std::string path = TempPath(c.name + "-libpng.png");
        ASSERT_EQ(vekhost::WritePage(*driver, path, nullptr, c.format, c.rows.data(), c.rows.size()), 0);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(ReadFileBytes(path, bytes));
        std::remove(path.c_str());

        ReferenceImage ref;
        ASSERT_EQ(ReadWithLibpng(bytes, ref), "");
        EXPECT_EQ(ref.width, c.format.width);
        EXPECT_EQ(ref.height, c.format.height);
        EXPECT_EQ(ref.bitDepth, int(c.format.bitsPerSample));
        EXPECT_EQ(ref.colorType, ColorTypeFor(c.format));
        EXPECT_EQ(ref.interlace, 0);
        if (c.format.photometric == 3) {
            ASSERT_EQ(ref.palette.size(), size_t(1) << c.format.bitsPerSample);
            for (size_t k = 0; k < c.format.palette.size(); k++)
                for (size_t ch = 0; ch < 3; ch++) EXPECT_EQ(ref.palette[k][ch], c.format.palette[k][ch] >> 8);
        }
        EXPECT_EQ(ref.hasPhys, c.format.hasResolution);
        if (ref.hasPhys) {
            EXPECT_EQ(ref.physUnit, 1);
            EXPECT_EQ(ref.physX, c.format.xResolution[0] * 3937u / 100u);
        }
        EXPECT_TRUE(ref.rows == c.rows) << "libpng reads other rows";
    }
}

// The driver writes gray at 2 and 16 bits, which it reads back converted to
// 4 and 8 bits: the rows it gives are libpng's after the same conversions.
TEST(WrittenFilesLibpng, TwoAndSixteenBitGrayReadBackAsLibpngConvertsThem) {
    const vekhost::DriverHost* driver = Driver();
    ASSERT_NE(driver, nullptr);
    for (uint32_t bits : {2u, 16u}) {
        SCOPED_TRACE(bits);
        vekhost::PageFormat format;
        format.width = 37;
        format.height = 11;
        format.bitsPerSample = bits;
        format.samplesPerPixel = 1;
        format.photometric = 1;
        std::vector<uint8_t> rows(size_t(vekhost::RowBytes(format)) * format.height);
        uint32_t seed = bits;
        for (uint8_t& b : rows) {
            seed = seed * 1664525u + 1013904223u;
            b = uint8_t(seed >> 24);
        }
        // Packed rows end in padding bits, which a writer leaves as given; keep them clear.
        const size_t rowBytes = size_t(vekhost::RowBytes(format));
        if (bits == 2)
            for (size_t y = 0; y < format.height; y++) rows[y * rowBytes + rowBytes - 1] &= 0xFC;
        std::string path = TempPath("gray" + std::to_string(bits) + "-readback.png");
        ASSERT_EQ(vekhost::WritePage(*driver, path, nullptr, format, rows.data(), rows.size()), 0);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(ReadFileBytes(path, bytes));
        vekhost::PageFormat back;
        std::vector<uint8_t> delivered;
        ASSERT_EQ(DecodeWithDriver(path, nullptr, back, delivered), 0);
        std::remove(path.c_str());
        ReferenceImage ref;
        ASSERT_EQ(ReadWithLibpng(bytes, ref), "");
        EXPECT_EQ(back.bitsPerSample, uint32_t(ref.deliveredBitDepth));
        EXPECT_EQ(back.bitsPerSample, bits == 2 ? 4u : 8u);
        EXPECT_TRUE(delivered == ref.rows);
    }
}

}  // namespace
}  // namespace conformance
