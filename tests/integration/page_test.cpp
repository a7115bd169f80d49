// Pages through the loaded module and its entry table, as a host drives
// them: images written and read back in every layout the driver writes,
// the filter and compression variants of the PNG test suite, refusals, and
// a stream that fails while a page is written.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "driver_fixture.h"

namespace drivertest {
namespace {

using Bytes = std::vector<uint8_t>;

// Wraps the page slots of the entry table, so that the tests call the driver as a host does. The
// instance and its tags are replaced by Reopen, so a test must not keep copies of them across that
// call.
class PageTest : public DriverTest {
public:
    // In these tests mode 1 opens a page for writing and mode 0 for reading, and page numbers
    // start at 1. This wrapper needs the instance; the later ones work from the page alone and are
    // static.
    int32_t PageOpen(PngPage** page, int32_t number, int32_t mode) {
        return driver().Slot<VekPngPageOpenFn>(VEKIF_PAGE_OPEN)(instance, page, number, mode);
    }
    static int32_t PageClose(PngPage* page) { return driver().Slot<VekPngPageFn>(VEKIF_PAGE_CLOSE)(page); }
    static int32_t PageReset(PngPage* page) { return driver().Slot<VekPngPageFn>(VEKIF_PAGE_RESET)(page); }
    static VektTagList PageTags(PngPage* page) { return driver().Slot<VekPngPageTagsFn>(VEKIF_PAGE_TAGS)(page); }
    // Returns the number of bytes delivered, or a negative value on failure; ReadAll relies on
    // both.
    static int32_t PageRead(PngPage* page, void* buffer, uint32_t count) {
        return driver().Slot<VekPngPageReadFn>(VEKIF_PAGE_READ)(page, buffer, count);
    }
    static int32_t PageWrite(PngPage* page, const void* buffer, int32_t count) {
        return driver().Slot<VekPngPageWriteFn>(VEKIF_PAGE_WRITE)(page, buffer, count);
    }
    static int32_t GetData(PngPage* page, VektTag tag, int32_t first, int32_t type, int32_t count, void* out) {
        return driver().Slot<VekPngPageGetDataFn>(VEKIF_PAGE_GET_DATA)(page, tag, first, type, count, out);
    }

    // The name and parameters travel through the instance's tags, so they must be set before
    // DocOpen, which is given only the instance.
    int32_t OpenExisting(const std::string& name) {
        SetName(tags, name.c_str());
        SetParams(tags, DocParams());
        return driver().DocOpen(instance);
    }
    int32_t CreateNew(const std::string& name) {
        SetName(tags, name.c_str());
        DocParams params;
        params.openFlags = VEKPNG_OPEN_CREATE | VEKPNG_OPEN_NO_EXISTING;
        SetParams(tags, params);
        return driver().DocOpen(instance);
    }
    // Reads until the page fails; the failure's code in *code.
    Bytes ReadAll(PngPage* page, uint32_t piece, int32_t* code = nullptr) {
        Bytes out, buffer(piece);
        int32_t rc = 0;
        // The bound of 4194304 calls keeps a page that returned 0 forever from hanging the test; a
        // read of 0 bytes does not end the loop.
        for (int guard = 0; guard < (1 << 22); ++guard) {
            rc = PageRead(page, buffer.data(), piece);
            if (rc < 0) break;
            // Only the first rc bytes are new; the rest of the buffer may be left over from an
            // earlier, longer read.
            out.insert(out.end(), buffer.begin(), buffer.begin() + rc);
        }
        // The code comes from the instance rather than from rc, so it is fetched before any other
        // call on that instance.
        if (code) *code = driver().Error(instance);
        return out;
    }
    // Gives a test that loops over cases a new instance for each one, so that no state of a
    // previous case carries over.
    void Reopen() {
        driver().Free(instance);
        instance = nullptr;
        ASSERT_EQ(driver().New(&instance), 0);
        // The new instance has no stream functions yet, and they must be in place before a
        // document is opened.
        ASSERT_EQ(driver().SetIOFns(instance, vekhost::MemoryStreamTable(4)), 0);
        // The old tags belonged to the freed instance and must be fetched anew.
        tags = driver().DocTags(instance);
    }
};

// The layouts the driver writes, each written in odd pieces and read back.
TEST_F(PageTest, EveryWrittenLayoutReadsBack) {
    struct Case {
        const char* what;
        int32_t bits, samples, photometric;
    } cases[] = {
        {"1-bit gray", 1, 1, 1}, {"4-bit gray, white is zero", 4, 1, 0}, {"8-bit gray", 8, 1, 1},
        {"4-bit palette", 4, 1, 3}, {"8-bit palette", 8, 1, 3},         {"24-bit colour", 8, 3, 2},
    };
    const int32_t width = 23, height = 9;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reopen();
        const std::string name = std::string("layout-") + std::to_string(c.bits) + "-" + std::to_string(c.photometric);
        ASSERT_EQ(CreateNew(name), 0);
        PngPage* page = nullptr;
        ASSERT_EQ(PageOpen(&page, 1, 1), 0);
        VektTagList pageTags = PageTags(page);
        SetLong(pageTags, VEKT_IMAGE_WIDTH, width);
        SetLong(pageTags, VEKT_IMAGE_LENGTH, height);
        SetLong(pageTags, VEKT_BITS_PER_SAMPLE, c.bits);
        SetLong(pageTags, VEKT_SAMPLES_PER_PIXEL, c.samples);
        SetLong(pageTags, VEKT_PHOTOMETRIC, c.photometric);
        const int32_t n = 1 << c.bits;
        std::vector<uint16_t> colorMap;
        for (int32_t i = 0; i < 3 * n; ++i) colorMap.push_back(uint16_t((i * 37 & 0xFF) << 8 | 0x5A));
        if (c.photometric == 3) {
            ASSERT_EQ(VektTagSetValues(VektTagListFind(pageTags, VEKT_COLOR_MAP), 0, VEKT_SHORT, 3 * n,
                                       colorMap.data()),
                      0);
        }
        const uint32_t dpi[2] = {150, 1};
        VektTagSetValues(VektTagListFind(pageTags, VEKT_X_RESOLUTION), 0, VEKT_RATIONAL, 1, dpi);
        VektTagSetValues(VektTagListFind(pageTags, VEKT_Y_RESOLUTION), 0, VEKT_RATIONAL, 1, dpi);

        const size_t rowBytes = (size_t(c.bits) * width * c.samples + 7) / 8;
        Bytes rows(rowBytes * height);
        for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i * 13 + i / 7);
        for (size_t at = 0; at < rows.size(); at += 17)
            ASSERT_GE(PageWrite(page, rows.data() + at, int32_t(std::min<size_t>(17, rows.size() - at))), 0);
        ASSERT_EQ(PageClose(page), 0);
        EXPECT_EQ(driver().PageCount(instance), 1);

        // Read back on the same instance.
        ASSERT_EQ(PageOpen(&page, 1, 0), 0);
        VektTagList readTags = PageTags(page);
        EXPECT_EQ(GetLong(readTags, VEKT_IMAGE_WIDTH), width);
        EXPECT_EQ(GetLong(readTags, VEKT_IMAGE_LENGTH), height);
        EXPECT_EQ(GetLong(readTags, VEKT_BITS_PER_SAMPLE), c.bits);
        EXPECT_EQ(GetLong(readTags, VEKT_SAMPLES_PER_PIXEL), c.samples);
        EXPECT_EQ(GetLong(readTags, VEKT_PHOTOMETRIC), c.photometric == 0 ? 1 : c.photometric);
        uint32_t xRes[2] = {};
        ASSERT_EQ(GetData(page, VektTagListFind(readTags, VEKT_X_RESOLUTION), 0, VEKT_RATIONAL, 1, xRes), 0);
        EXPECT_EQ(xRes[0], 150u);
        if (c.photometric == 3) {
            std::vector<uint16_t> back(size_t(3 * n));
            ASSERT_EQ(GetData(page, VektTagListFind(readTags, VEKT_COLOR_MAP), 0, VEKT_SHORT, 3 * n, back.data()), 0);
            for (int32_t i = 0; i < 3 * n; ++i) EXPECT_EQ(back[size_t(i)], (colorMap[size_t(i)] >> 8) * 257) << i;
        }
        int32_t code = 0;
        EXPECT_EQ(ReadAll(page, 10, &code), rows);
        EXPECT_EQ(code, VEK_E_NO_MORE_DATA);
        // Reset and read again.
        EXPECT_EQ(PageReset(page), 0);
        EXPECT_EQ(ReadAll(page, 4096), rows);
        EXPECT_EQ(PageClose(page), 0);
    }
}

// The tests over PngSuite and the benchmark images, built only beside them.
#if VEK_HAVE_CORPUS
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The common CRC-32 of zlib and PNG, worked bit by bit from the low end with the reflected
// polynomial. Empty input gives 0.
uint32_t Crc32(const Bytes& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

// Corpus images against the CRC-32 of their pixels as a plain reference
// decoder gives them (rows unfiltered, alpha samples left out): every
// filter, depth and colour type the reader takes, real zlib streams of
// every compression level, and photographs large enough for many buffers.
TEST_F(PageTest, CorpusImagesDecodeToTheirKnownPixels) {
    const std::string corpus = std::string(VEK_CORPUS_DIR) + "/";
    // One file stands for the whole corpus. If it is there but another is missing, that case gets
    // an empty stream and fails instead of being skipped.
    if (ReadFile(corpus + "pngsuite/f00n2c08.png").empty()) GTEST_SKIP() << "no PNG corpus at " << corpus;
    // The size counts bytes as delivered, without alpha: a 32 x 32 image has 128 at 1 bit, 1024 as
    // 8-bit gray and 3072 as colour, also for basn6a08 with its alpha. The two z files hold one
    // image at different compression levels, hence the same CRC.
    struct Case {
        const char* file;
        size_t size;
        uint32_t crc;
    } cases[] = {
        {"pngsuite/f00n0g08.png", 1024, 0x1F18265Fu},   {"pngsuite/f01n0g08.png", 1024, 0x1868217Fu},
        {"pngsuite/f02n0g08.png", 1024, 0x79B9C9DEu},   {"pngsuite/f03n0g08.png", 1024, 0xA373C644u},
        {"pngsuite/f04n0g08.png", 1024, 0xB8006228u},   {"pngsuite/f00n2c08.png", 3072, 0x3F1D66ADu},
        {"pngsuite/f01n2c08.png", 3072, 0x11C1B27Eu},   {"pngsuite/f02n2c08.png", 3072, 0x7F1CA785u},
        {"pngsuite/f03n2c08.png", 3072, 0x31645D89u},   {"pngsuite/f04n2c08.png", 3072, 0x77056A6Fu},
        {"pngsuite/basn0g01.png", 128, 0xB71A0667u},    {"pngsuite/basn0g04.png", 512, 0x8089A6E9u},
        {"pngsuite/basn0g08.png", 1024, 0x784B4A4Eu},   {"pngsuite/basn2c08.png", 3072, 0x7855B9BFu},
        {"pngsuite/basn3p01.png", 128, 0xB3189A91u},    {"pngsuite/basn3p04.png", 512, 0x31BE6049u},
        {"pngsuite/basn3p08.png", 1024, 0xF6ED8AA6u},   {"pngsuite/basn4a08.png", 1024, 0xBFC7E22Bu},
        {"pngsuite/basn6a08.png", 3072, 0xA9B0C6B5u},   {"pngsuite/z00n2c08.png", 3072, 0xF8F7D651u},
        {"pngsuite/z09n2c08.png", 3072, 0xF8F7D651u},   {"pngsuite/tp0n3p08.png", 1024, 0xE242EB8Au},
        {"bench/kodim23.png", 1179648, 0x8666AFDEu},    {"bench/transparency.png", 270000, 0xF68E142Au},
        {"bench/paletted-photo.png", 4614144, 0xD7C6CE5Bu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Reopen();
        // The file must be in the memory stream store under this name before the document is
        // opened.
        vekhost::MemoryStreamPut(c.file, ReadFile(corpus + c.file));
        ASSERT_EQ(OpenExisting(c.file), 0);
        PngPage* page = nullptr;
        ASSERT_EQ(PageOpen(&page, 1, 0), 0);
        int32_t code = 0;
        const Bytes pixels = ReadAll(page, 65536, &code);
        // Tells a complete image from one whose decoding failed part of the way, which would also
        // end ReadAll.
        EXPECT_EQ(code, VEK_E_NO_MORE_DATA);
        EXPECT_EQ(pixels.size(), c.size);
        EXPECT_EQ(Crc32(pixels), c.crc);
        EXPECT_EQ(PageClose(page), 0);
    }
}

TEST_F(PageTest, CorpusFilesTheReaderRefuses) {
    const std::string dir = std::string(VEK_CORPUS_DIR) + "/pngsuite/";
    if (ReadFile(dir + "xd3n2c08.png").empty()) GTEST_SKIP() << "no PNG corpus at " << dir;
    // Every valid file opens (2-bit, 16-bit and interlaced ones too); damaged
    // headers are refused.
    struct Case {
        const char* file;
        int32_t code;
    } cases[] = {
        {"xd3n2c08.png", VEK_E_BIT_DEPTH}, {"xd0n2c08.png", VEK_E_BIT_DEPTH}, {"xc1n0g08.png", VEK_E_UNSUPPORTED},
        {"xc9n2c08.png", VEK_E_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Reopen();
        vekhost::MemoryStreamPut(c.file, ReadFile(dir + c.file));
        ASSERT_EQ(OpenExisting(c.file), 0);
        PngPage* page = nullptr;
        EXPECT_EQ(PageOpen(&page, 1, 0), c.code);
        EXPECT_EQ(driver().Error(instance), c.code);
    }
}
#endif  // VEK_HAVE_CORPUS

// The missing PageClose is the point of this test; adding one would remove the case it covers.
TEST_F(PageTest, FreeingTheInstanceClosesItsReadPage) {
    vekhost::MemoryStreamPut("open.png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D',
                                          'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0, 0x3A, 0x7E, 0x9B, 0x55, 0,
                                          0, 0, 10, 'I', 'D', 'A', 'T', 0x78, 0x01, 0x01, 0x02, 0x00, 0xFD, 0xFF,
                                          0x00, 0x42, 0x00, 0x43, 0x00, 0x43, 0, 0, 0, 0});
    ASSERT_EQ(OpenExisting("open.png"), 0);
    PngPage* page = nullptr;
    ASSERT_EQ(PageOpen(&page, 1, 0), 0);
    // Starts at a different value from the expected pixel, so the comparison shows that the read
    // stored something.
    uint8_t pixel = 0;
    EXPECT_EQ(PageRead(page, &pixel, 1), 1);
    EXPECT_EQ(pixel, 0x42);
    // TearDown frees the instance with the page still open; the sanitizer build checks nothing leaks.
}

TEST_F(PageTest, AFailingStreamWhileWritingIsReportedAndNothingCountsAsWritten) {
    vekhost::MemoryFaults faults;
    faults.write.at = 7;  // the compressed data flushed at close
    faults.write.count = 0;
    // Set by name before the document is created, so that the stream has its faults from the first
    // write on.
    vekhost::MemoryStreamSetFaults("broken.png", faults);
    ASSERT_EQ(CreateNew("broken.png"), 0);
    PngPage* page = nullptr;
    ASSERT_EQ(PageOpen(&page, 1, 1), 0);
    VektTagList pageTags = PageTags(page);
    SetLong(pageTags, VEKT_IMAGE_WIDTH, 64);
    SetLong(pageTags, VEKT_IMAGE_LENGTH, 64);
    SetLong(pageTags, VEKT_BITS_PER_SAMPLE, 8);
    SetLong(pageTags, VEKT_SAMPLES_PER_PIXEL, 3);
    SetLong(pageTags, VEKT_PHOTOMETRIC, 2);
    Bytes rows(64 * 64 * 3);
    // Neighbouring bytes differ by about 187 modulo 256, so the image has no runs of equal bytes:
    // byte 0 is 0 and byte 1 is 187.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t((i * 2654435761u) >> 13);
    // Keeps the lowest result of all the writes. It stays 0 if none fails, and a failed write does
    // not stop the loop.
    int32_t worst = 0;
    // The 12288 bytes go in 13 calls, twelve of 1000 bytes and a last one of 288.
    for (size_t at = 0; at < rows.size(); at += 1000)
        worst = std::min(worst, PageWrite(page, rows.data() + at, int32_t(std::min<size_t>(1000, rows.size() - at))));
    // The page is closed whatever the writes returned, as closing is where the remaining
    // compressed data goes out.
    const int32_t closed = PageClose(page);
    EXPECT_NE(closed, 0);
    // The failure must show as a negative result somewhere; a close that returned only a positive
    // value would not be enough.
    EXPECT_TRUE(worst < 0 || closed < 0);
    // The page that failed must not be counted, unlike one that closed with 0 in the layout test.
    EXPECT_EQ(driver().PageCount(instance), 0);
}

}  // namespace
}  // namespace drivertest
