// Files written through the driver, read by libpng: the same header,
// palette, resolution and rows (libpng also checks the zlib stream's Adler-32).
#include <cstdio>
#include <string>
#include <vector>

#include "conformance/conformance_support.h"
#include "conformance/libpng_reader.h"
#include "conformance/write_cases.h"

namespace conformance {
namespace {

// Writes pages through the driver to temporary files and has libpng judge the bytes, so an error
// the driver makes the same way when writing and reading can't hide. The first test compares each
// write case field by field, the second sends gray at two depths back through both readers, and
// the third drives the entry points by hand to vary the row count and the closing order. Each
// written file goes into memory before it is removed, and it must be finished by a close or free
// before it is read.
TEST(WrittenFilesLibpng, ReadToTheSameRows) {
    const vekhost::DriverHost* driver = Driver();
    ASSERT_NE(driver, nullptr);
    for (const WriteCase& c : AllWriteCases()) {
        SCOPED_TRACE(c.name);
        // The case name is part of the path, so a file left behind by a failed assertion belongs
        // to one case and isn't mistaken for another's.
        std::string path = TempPath(c.name + "-libpng.png");
        ASSERT_EQ(vekhost::WritePage(*driver, path, nullptr, c.format, c.rows.data(), c.rows.size()), 0);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(ReadFileBytes(path, bytes));
        std::remove(path.c_str());

        ReferenceImage ref;
        ASSERT_EQ(ReadWithLibpng(bytes, ref), "");
        EXPECT_EQ(ref.width, c.format.width);
        EXPECT_EQ(ref.height, c.format.height);
        // This is the depth stored in the header, before any conversion for delivery; the driver
        // must not widen or narrow what the case asked for.
        EXPECT_EQ(ref.bitDepth, int(c.format.bitsPerSample));
        EXPECT_EQ(ref.colorType, ColorTypeFor(c.format));
        EXPECT_EQ(ref.interlace, 0);
        if (c.format.photometric == 3) {
            // The file's palette must have an entry for each index the depth can express: 2, 16 or
            // 256 for 1, 4 or 8 bits. The loop below is bounded by the case's own palette and
            // compares high bytes, as PLTE holds 8 bits per channel: 0x1234 is expected as 0x12.
            ASSERT_EQ(ref.palette.size(), size_t(1) << c.format.bitsPerSample);
            for (size_t k = 0; k < c.format.palette.size(); k++)
                for (size_t ch = 0; ch < 3; ch++) EXPECT_EQ(ref.palette[k][ch], c.format.palette[k][ch] >> 8);
        }
        EXPECT_EQ(ref.hasPhys, c.format.hasResolution);
        if (ref.hasPhys) {
            EXPECT_EQ(ref.physUnit, 1);
            // The host gives dots per inch and pHYs holds dots per metre. An inch is 0.0254 m, so
            // the factor is about 39.37, and the integer division truncates: 300 becomes 300 *
            // 3937 / 100 = 11811.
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
        // An odd width matters at 2 bits: 37 samples take 74 bits, so a row stops partway through
        // its last byte. At 16 bits the same row is a whole 74 bytes.
        format.width = 37;
        format.height = 11;
        format.bitsPerSample = bits;
        format.samplesPerPixel = 1;
        format.photometric = 1;
        std::vector<uint8_t> rows(size_t(vekhost::RowBytes(format)) * format.height);
        uint32_t seed = bits;
        for (uint8_t& b : rows) {
            // A fixed recurrence that wraps modulo 2^32 gives the same bytes on each run, so a
            // failure can be repeated. Its high byte is the sample data, and starting from the
            // depth gives the two rounds different rows.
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
        // The file has to stay until the driver has decoded it by path; libpng works on the copy
        // already in bytes.
        std::remove(path.c_str());
        ReferenceImage ref;
        ASSERT_EQ(ReadWithLibpng(bytes, ref), "");
        EXPECT_EQ(back.bitsPerSample, uint32_t(ref.deliveredBitDepth));
        // The depth is also pinned to a constant, 2 to 4 and 16 to 8, so the test still fails if
        // both readers agree on some other depth.
        EXPECT_EQ(back.bitsPerSample, bits == 2 ? 4u : 8u);
        EXPECT_TRUE(delivered == ref.rows);
    }
}

// However many rows the host gives against ImageLength, and in whatever
// order it closes the page, the document and the instance, the file the
// driver leaves is read by libpng, with every check it makes, without an
// error or a warning, as the image of the complete rows it holds.
TEST(WrittenFilesLibpng, EveryRowCountAndClosingOrderLeavesAFileLibpngTakesWithoutAWarning) {
    const vekhost::DriverHost* driver = Driver();
    ASSERT_NE(driver, nullptr);
    const vekhost::DriverHost& d = *driver;
    // Eight RGB pixels of one byte per sample: 24 bytes a row. The width and sample tags set
    // further down must stay in step with this.
    constexpr size_t kRow = 8 * 3;
    std::vector<uint8_t> data(12 * kRow);
    // The pattern makes neighbouring rows differ: 24 bytes further on, a value has grown by 123 or
    // 124 modulo 256. A row that is lost, repeated or shifted therefore shows in the comparison.
    for (size_t k = 0; k < data.size(); k++) data[k] = uint8_t(k * 37 + k / 7);
    // A partial row doesn't count. Ten bytes short of 8 rows is 182 bytes, which is 7 rows of 24
    // and 14 bytes over, so 7 are expected; 12 rows' worth for a height of 8 is cut to 8.
    const struct {
        const char* name;
        uint32_t height;
        size_t bytes;
        uint32_t rowsInFile;
    } counts[] = {
        {"all rows", 8, 8 * kRow, 8},
        {"10 bytes short", 8, 8 * kRow - 10, 7},
        {"3 of 5 rows", 5, 3 * kRow, 3},
        {"12 rows' worth", 8, 12 * kRow, 8},
    };
    const char* orders[] = {"PDF", "DPF", "DF", "PF", "F"};  // page close, document close, free
    for (const auto& c : counts) {
        for (const char* order : orders) {
            SCOPED_TRACE(std::string(c.name) + ", order " + order);
            const std::string path = TempPath(std::string("close-order-") + order + ".png");
            PngInstance* instance = nullptr;
            ASSERT_EQ(vekhost::Entry<VekPngNewFn>(d, VEKIF_NEW)(&instance), 0);
            VektTagList docTags = vekhost::Entry<VekPngDocTagsFn>(d, VEKIF_DOC_TAGS)(instance);
            ASSERT_EQ(vekhost::SetTextTag(docTags, VEKT_FILE_NAME, path), 0);
            ASSERT_EQ(vekhost::SetLongTag(docTags, VEKT_FILE_FORMAT, VEKT_LONG, VEKPNG_FORMAT_CODE), 0);
            ASSERT_EQ(vekhost::SetLongTag(docTags, VEKT_OPEN_ARGUMENT, VEKT_LONG, 0), 0);
            ASSERT_EQ(vekhost::SetLongTag(docTags, VEKT_BASE_URL, VEKT_LONG, 0), 0);
            // With both flags the driver creates the stream without trying to open an existing
            // one, so each round starts from an empty file.
            ASSERT_EQ(vekhost::SetLongTag(docTags, VEKT_OPEN_FLAGS, VEKT_LONG,
                                          VEKPNG_OPEN_CREATE | VEKPNG_OPEN_NO_EXISTING | 3),
                      0);
            ASSERT_EQ(vekhost::Entry<VekPngInstanceFn>(d, VEKIF_DOC_OPEN)(instance), 0);
            PngPage* page = nullptr;
            ASSERT_EQ(vekhost::Entry<VekPngPageOpenFn>(d, VEKIF_PAGE_OPEN)(instance, &page, 1, 1), 0);
            VektTagList tags = vekhost::Entry<VekPngPageTagsFn>(d, VEKIF_PAGE_TAGS)(page);
            for (const auto& [id, value] : std::vector<std::pair<int32_t, uint32_t>>{
                     {VEKT_IMAGE_WIDTH, 8}, {VEKT_IMAGE_LENGTH, c.height}, {VEKT_BITS_PER_SAMPLE, 8},
                     {VEKT_SAMPLES_PER_PIXEL, 3}, {VEKT_PHOTOMETRIC, 2}})
                ASSERT_EQ(vekhost::SetLongTag(tags, id, VEKT_LONG, value), 0);
            // The result is not looked at here, since the byte counts include too few and too
            // many; the finished file is what gets judged.
            vekhost::Entry<VekPngPageWriteFn>(d, VEKIF_PAGE_WRITE)(page, data.data(), int32_t(c.bytes));
            for (const char* step = order; *step; ++step) {
                if (*step == 'P') vekhost::Entry<VekPngPageFn>(d, VEKIF_PAGE_CLOSE)(page);
                if (*step == 'D') vekhost::Entry<VekPngInstanceFn>(d, VEKIF_DOC_CLOSE)(instance);
                if (*step == 'F') vekhost::Entry<VekPngInstanceFn>(d, VEKIF_FREE)(instance);
            }
            // Each order ends in F, so by now the instance is freed and the file complete, even
            // where neither the page nor the document was closed.
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(ReadFileBytes(path, bytes));
            std::remove(path.c_str());
            vek_test_support::LibpngImage image;
            EXPECT_EQ(vek_test_support::ReadWithLibpng(bytes, vek_test_support::LibpngOptions(), image), "");
            // The message is streamed only when the expectation fails, so front() isn't reached on
            // an empty list.
            EXPECT_TRUE(image.warnings.empty()) << image.warnings.front();
            EXPECT_EQ(image.height, c.rowsInFile);
            const std::vector<uint8_t> expected(data.begin(), data.begin() + long(c.rowsInFile * kRow));
            EXPECT_TRUE(image.rows == expected);
        }
    }
}

}  // namespace
}  // namespace conformance
