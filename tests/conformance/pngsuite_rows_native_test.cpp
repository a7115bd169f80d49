// The rows and tags the driver gives for every valid PngSuite file, against
// libpng reading the same bytes with the driver's transformations.
#include "conformance/conformance_support.h"
#include "conformance/libpng_reader.h"
#include "conformance/pngsuite_pixels.h"

// Built only beside the corpus (VEK_HAVE_CORPUS): an extra check.
#if VEK_HAVE_CORPUS
namespace conformance {
namespace {

TEST(PngSuiteRows, ValidFilesMatchLibpng) {
    VEK_REQUIRE_CORPUS();
    ASSERT_NE(Driver(), nullptr);
    int compared = 0;
    for (const std::string& file : PngSuiteFiles()) {
        std::string path = PngSuiteDir() + "/" + file;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(ReadFileBytes(path, bytes)) << file;
        ReferenceImage ref;
        if (!ReadWithLibpng(bytes, ref).empty()) continue;  // libpng refuses it too

        vekhost::PageFormat format;
        std::vector<uint8_t> rows;
        ASSERT_EQ(DecodeWithDriver(path, nullptr, format, rows), 0) << file;
        compared++;
        ExpectedTags tags = TagsFor(ref);
        EXPECT_EQ(format.width, ref.width) << file;
        EXPECT_EQ(format.height, ref.height) << file;
        EXPECT_EQ(format.bitsPerSample, uint32_t(ref.deliveredBitDepth)) << file;
        EXPECT_EQ(format.samplesPerPixel, tags.samplesPerPixel) << file;
        EXPECT_EQ(format.photometric, tags.photometric) << file;
        ASSERT_EQ(rows.size(), ref.rows.size()) << file;
        EXPECT_TRUE(rows == ref.rows) << file << ": rows differ from libpng's";

        // ColorMap: every PLTE byte b as b * 257, whenever the file has PLTE.
        ASSERT_EQ(format.palette.size(), ref.palette.size()) << file;
        for (size_t k = 0; k < ref.palette.size(); k++)
            for (size_t c = 0; c < 3; c++)
                EXPECT_EQ(format.palette[k][c], ref.palette[k][c] * 257u) << file << " entry " << k;

        bool resolution = false;
        uint32_t x = 0, y = 0;
        ExpectedResolution(ref, resolution, x, y);
        EXPECT_EQ(format.hasResolution, resolution) << file;
        if (resolution && format.hasResolution) {
            EXPECT_EQ(format.xResolution[0], x) << file;
            EXPECT_EQ(format.xResolution[1], 1u) << file;
            EXPECT_EQ(format.yResolution[0], y) << file;
            EXPECT_EQ(format.yResolution[1], 1u) << file;
        }
    }
    EXPECT_GE(compared, 160) << "fewer valid files than the suite has (163 in the 2011 suite)";
}

// The table both builds hold the driver to is libpng's own result.
TEST(PngSuiteRows, ReferencePixelTableIsLibpngs) {
    VEK_REQUIRE_CORPUS();
    ASSERT_GE(PngSuiteReferencePixels().size(), 160u);
    for (const ReferencePixels& r : PngSuiteReferencePixels()) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(ReadFileBytes(PngSuiteDir() + "/" + r.file, bytes)) << r.file;
        ReferenceImage ref;
        ASSERT_EQ(ReadWithLibpng(bytes, ref), "") << r.file;
        EXPECT_EQ(ref.rows.size(), r.bytes) << r.file;
        EXPECT_EQ(Crc32(ref.rows.data(), ref.rows.size()), r.crc) << r.file;
    }
}

}  // namespace
}  // namespace conformance
#endif  // VEK_HAVE_CORPUS
