// Files written through the driver, read by libpng: the same header,
// palette, resolution and rows (libpng also checks the zlib stream's Adler-32).
#include <cstdio>

#include "conformance/conformance_support.h"
#include "conformance/libpng_reader.h"
#include "conformance/write_cases.h"

namespace conformance {
namespace {

// Checks the writer with an independent decoder, so a mistake that the driver made in the same way
// when writing and reading would still show up here.
TEST(WrittenFilesLibpng, ReadToTheSameRows) {
    const vekhost::DriverHost* driver = Driver();
    ASSERT_NE(driver, nullptr);
    for (const WriteCase& c : AllWriteCases()) {
        SCOPED_TRACE(c.name);
        std::string path = TempPath(c.name + "-libpng.png");
        ASSERT_EQ(vekhost::WritePage(*driver, path, nullptr, c.format, c.rows.data(), c.rows.size()), 0);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(ReadFileBytes(path, bytes));
        // The bytes are already in memory and libpng reads from there, so the file can go before
        // the checks that might end the test early.
        std::remove(path.c_str());

        ReferenceImage ref;
        // An empty string means that libpng read the file without complaint; otherwise the text
        // appears in the failure message.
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
        // Compared in both directions: a case without a resolution must not gain a pHYs chunk.
        EXPECT_EQ(ref.hasPhys, c.format.hasResolution);
        if (ref.hasPhys) {
            EXPECT_EQ(ref.physUnit, 1);
            EXPECT_EQ(ref.physX, c.format.xResolution[0] * 3937u / 100u);
        }
        // Whole rows are compared, padding bits included, which MakeCase leaves at zero.
        EXPECT_TRUE(ref.rows == c.rows) << "libpng reads other rows";
    }
}

}  // namespace
}  // namespace conformance
