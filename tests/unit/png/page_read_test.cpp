// Page read: rows out of IDAT data in any split, requests of any size, alpha
// dropping, filters, the end of the image, and streams that stop or fail.
#include "page_fixture.h"
#include "page_filter_support.h"

using namespace pagetest;

namespace {

// A w x h image of random samples, each row with a filter chosen by row
// index (all five in turn), as file bytes; the raw rows in *raw.
Bytes RandomImage(uint32_t width, uint32_t height, uint8_t colorType, int channels, Bytes* raw, size_t idatPiece = 0,
                  uint32_t seed = 7) {
    // The seed is fixed, so calls that differ in idatPiece alone give the same samples. The
    // chunk-split test relies on this when it compares later files with the rows of its first
    // call.
    TestRandom random(seed);
    const size_t rowBytes = size_t(width) * size_t(channels);
    *raw = random.Bytes(rowBytes * height);
    const Bytes filtered = FilterImage(*raw, rowBytes, channels, [](size_t r) { return int(r % 5); });
    return MakePng(IhdrData(width, height, 8, colorType), {}, ZlibStored(filtered, 5000), idatPiece);
}

// The whole page read in requests of `piece` bytes gives `expected`, then
// ends with VEK_E_NO_MORE_DATA.
void ExpectReadInPieces(const Bytes& file, uint32_t piece, const Bytes& expected) {
    // Each call opens a new document, so no read position carries over between piece sizes. A
    // failed ASSERT leaves this helper, not the test that called it.
    PageDoc doc;
    ASSERT_EQ(doc.OpenExisting(file), 0);
    ASSERT_EQ(doc.OpenPage(), 0);
    int32_t code = 0;
    EXPECT_EQ(doc.ReadAll(piece, &code), expected);
    EXPECT_EQ(code, VEK_E_NO_MORE_DATA);
}

TEST(PageRead, ZeroByteRequestReadsNothing) {
    PageDoc doc;
    ASSERT_EQ(doc.OpenExisting(SimplePng(2, 1, 8, 0, Unfiltered({{1, 2}}))), 0);
    ASSERT_EQ(doc.OpenPage(), 0);
    // Opening the page reads the stream too, so the count is taken after it.
    const int32_t readsBefore = vekhost::MemoryStreamStatsOf(doc.name).reads;
    uint8_t buffer[4] = {};
    EXPECT_EQ(VekPngPageRead(doc.page, buffer, 0), 0);
    EXPECT_EQ(vekhost::MemoryStreamStatsOf(doc.name).reads, readsBefore);
    // The 0-byte request must not have consumed a sample either. This call reads until the page
    // refuses, which sets up the exhausted state checked next.
    EXPECT_EQ(doc.ReadAll(), Bytes({1, 2}));
    // Once exhausted, even a 0-byte request fails.
    EXPECT_EQ(VekPngPageRead(doc.page, buffer, 0), -1);
    EXPECT_EQ(doc.LastError(), VEK_E_NO_MORE_DATA);
}

TEST(PageRead, RequestsOfAnySizeJoinToTheSameRows) {
    Bytes raw;
    const Bytes file = RandomImage(7, 5, 2, 3, &raw);
    // A row is 7 * 3 = 21 bytes and the image 105, so 20, 21 and 22 end before, at and after a
    // row's end, 64 takes three rows and one byte, and 1000 asks for more than there is.
    for (uint32_t piece : {1u, 2u, 5u, 20u, 21u, 22u, 64u, 105u, 1000u}) {
        SCOPED_TRACE(piece);
        ExpectReadInPieces(file, piece, raw);
    }
}

TEST(PageRead, AlphaSamplesAreDropped) {
    struct Case {
        uint8_t colorType;
        uint32_t width;
        Bytes row, delivered;
    } cases[] = {
        {6, 2, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}, {0x10, 0x20, 0x30, 0x50, 0x60, 0x70}},
        {4, 2, {0x11, 0x22, 0x33, 0x44}, {0x11, 0x33}},
    };
    for (const Case& c : cases)
        for (uint32_t piece : {1u, 2u, 100u}) {
            SCOPED_TRACE(testing::Message() << "colour type " << int(c.colorType) << " piece " << piece);
            PageDoc doc;
            // Two rows, so that the pixel position restarts with each row.
            ASSERT_EQ(doc.OpenExisting(SimplePng(c.width, 2, 8, c.colorType, Unfiltered({c.row, c.row}))), 0);
            ASSERT_EQ(doc.OpenPage(), 0);
            Bytes twice = c.delivered;
            Append(twice, c.delivered);
            EXPECT_EQ(doc.ReadAll(piece), twice);
        }
}

// Wide rows with alpha, read in requests that end at every place inside a
// pixel: the same colour bytes, and a request that ends on a pixel's colour
// leaves that pixel's alpha (and so the row) to the next read, which then
// delivers nothing more at the image's end.
TEST(PageRead, AlphaIsDroppedAcrossRequestsOfEverySize) {
    struct Case {
        uint8_t colorType;
        int channels, kept;
    } cases[] = {{4, 2, 1}, {6, 4, 3}};
    for (const Case& c : cases) {
        const uint32_t width = 9, height = 3;
        TestRandom random(41);
        const size_t rowBytes = width * size_t(c.channels);
        const Bytes raw = random.Bytes(rowBytes * height);
        const Bytes file =
            MakePng(IhdrData(width, height, 8, c.colorType), {},
                    ZlibStored(FilterImage(raw, rowBytes, c.channels, [](size_t r) { return int(r % 5); })));
        Bytes expected;
        // A row is a whole number of pixels, so the index over the whole image gives the place in
        // the pixel: with 4 channels, 3 and 7 are dropped.
        for (size_t i = 0; i < raw.size(); ++i)
            if (int(i % size_t(c.channels)) < c.kept) expected.push_back(raw[i]);
        // Requests count delivered bytes, not stored ones: 9 of 18 per row for gray with alpha, 27
        // of 36 for RGBA. The larger sizes below are chosen around that length.
        const uint32_t delivered = width * uint32_t(c.kept);
        for (uint32_t piece : {1u, 2u, 3u, 4u, 5u, 6u, 7u, delivered - 1, delivered + 1, 2 * delivered + 2, 1000u}) {
            SCOPED_TRACE(testing::Message() << "colour type " << int(c.colorType) << " piece " << piece);
            ExpectReadInPieces(file, piece, expected);
        }
        SCOPED_TRACE(testing::Message() << "colour type " << int(c.colorType) << " one row per read");
        PageDoc doc;
        ASSERT_EQ(doc.OpenExisting(file), 0);
        ASSERT_EQ(doc.OpenPage(), 0);
        Bytes row(delivered);
        for (uint32_t y = 0; y < height; ++y) {
            // Each request stops on the last pixel's colour, so from the second call on it starts
            // with the alpha left over from the row before.
            ASSERT_EQ(VekPngPageRead(doc.page, row.data(), delivered), int32_t(delivered));
            EXPECT_TRUE(std::equal(row.begin(), row.end(), expected.begin() + long(y * delivered)));
        }
        // The end shows first as 0, when just the last alpha is left to consume, and one call
        // later as the error.
        EXPECT_EQ(VekPngPageRead(doc.page, row.data(), delivered), 0);
        EXPECT_EQ(VekPngPageRead(doc.page, row.data(), delivered), -1);
        EXPECT_EQ(doc.LastError(), VEK_E_NO_MORE_DATA);

        // A request with room to spare: nothing lands past the delivered bytes.
        PageDoc whole;
        ASSERT_EQ(whole.OpenExisting(file), 0);
        ASSERT_EQ(whole.OpenPage(), 0);
        Bytes roomy(expected.size() + 8, 0xEE);
        // One call crosses all three rows and returns what it delivered, 27 or 81, not the 35 or
        // 89 asked for.
        ASSERT_EQ(VekPngPageRead(whole.page, roomy.data(), uint32_t(roomy.size())), int32_t(expected.size()));
        EXPECT_EQ(Bytes(roomy.begin(), roomy.begin() + long(expected.size())), expected);
        EXPECT_EQ(Bytes(roomy.begin() + long(expected.size()), roomy.end()), Bytes(8, 0xEE));
    }
}

TEST(PageRead, FilteredRowsOfEveryLayoutComeOutUnfiltered) {
    struct Case {
        uint8_t colorType;
        int channels;
    } cases[] = {{0, 1}, {2, 3}, {3, 1}, {4, 2}, {6, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.colorType));
        Bytes raw;
        // 256 entries of 3 bytes, so that each random 8-bit sample is a valid palette index.
        const Bytes plte = Chunk("PLTE", Bytes(768, 0x33));
        TestRandom random(99);
        const uint32_t width = 37, height = 11;
        const size_t rowBytes = width * size_t(c.channels);
        raw = random.Bytes(rowBytes * height);
        // Gives filters 0, 3, 1, 4, 2 in turn, so each filter follows a different one than it does
        // with r % 5.
        const Bytes filtered = FilterImage(raw, rowBytes, c.channels, [](size_t r) { return int((r * 3) % 5); });
        const Bytes file = MakePng(IhdrData(width, height, 8, c.colorType),
                                   c.colorType == 3 ? std::vector<Bytes>{plte} : std::vector<Bytes>{},
                                   ZlibStored(filtered));
        PageDoc doc;
        ASSERT_EQ(doc.OpenExisting(file), 0);
        ASSERT_EQ(doc.OpenPage(), 0);
        Bytes expected;
        // In these layouts an even channel count means that the last sample is alpha: 2 channels
        // lose sample 1 and 4 channels lose sample 3, while 1 and 3 channels keep all.
        for (size_t i = 0; i < raw.size(); ++i)
            if (c.channels % 2 != 0 || int(i % size_t(c.channels)) != c.channels - 1) expected.push_back(raw[i]);
        EXPECT_EQ(doc.ReadAll(13), expected);
    }
}

TEST(PageRead, FilterTypeAboveFourFails) {
    PageDoc doc;
    ASSERT_EQ(doc.OpenExisting(SimplePng(1, 2, 8, 0, Bytes{0, 7, 5, 8})), 0);
    ASSERT_EQ(doc.OpenPage(), 0);
    uint8_t buffer[2] = {};
    // The call fails as a whole although it has already stored a byte, so its result does not tell
    // how much of the buffer was filled.
    EXPECT_EQ(VekPngPageRead(doc.page, buffer, 2), -1);
    EXPECT_EQ(doc.LastError(), VEK_E_UNSUPPORTED);
    EXPECT_EQ(buffer[0], 7);  // the good first row was delivered before the failure
}

TEST(PageRead, IdatSplitIntoChunksOfAnySizeDecodesTheSame) {
    Bytes raw;
    RandomImage(120, 90, 2, 3, &raw);  // about 32 KB of data
    // The filtered rows are 90 * 361 = 32490 bytes, so even pieces of 8193 cut the data into
    // several chunks, and a piece of 1 gives each byte its own IDAT.
    for (size_t piece : {size_t(1), size_t(7), size_t(100), size_t(8191), size_t(8192), size_t(8193), size_t(0)}) {
        SCOPED_TRACE(piece);
        Bytes unused;
        const Bytes file = RandomImage(120, 90, 2, 3, &unused, piece);
        PageDoc doc;
        ASSERT_EQ(doc.OpenExisting(file), 0);
        ASSERT_EQ(doc.OpenPage(), 0);
        int32_t code = 0;
        EXPECT_EQ(doc.ReadAll(4096, &code), raw);
        EXPECT_EQ(code, VEK_E_NO_MORE_DATA);
    }
}

TEST(PageRead, AnIncompleteLastRowIsNotDelivered) {
    // Two rows of 3 bytes announced, one and a half in the stream.
    PageDoc doc;
    // Filter 0 with 1, 2, 3, then filter 0 with 4 alone. The code is the usual one for the end, so
    // a caller notices the missing row by counting bytes.
    ASSERT_EQ(doc.OpenExisting(SimplePng(3, 2, 8, 0, Bytes{0, 1, 2, 3, 0, 4})), 0);
    ASSERT_EQ(doc.OpenPage(), 0);
    int32_t code = 0;
    EXPECT_EQ(doc.ReadAll(100, &code), Bytes({1, 2, 3}));
    EXPECT_EQ(code, VEK_E_NO_MORE_DATA);
}

TEST(PageRead, DataThatStopsBeforeTheStreamEndsRunsOutCleanly) {
    Bytes raw;
    const Bytes file = RandomImage(50, 40, 0, 1, &raw);
    const ChunkAt idat = FindChunk(file, "IDAT");
    ASSERT_NE(idat.data, std::string::npos);
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        // The file ends inside the IDAT data.
        {"truncated in IDAT", Bytes(file.begin(), file.begin() + long(idat.data + idat.length / 2))},
        // IDAT announces its full length, the stream is cut, other chunks follow.
        {"IDAT short, more chunks after", [&] {
             const Bytes z = ZlibStored(FilterImage(raw, 50, 1, [](size_t) { return 0; }), 5000);
             Bytes f = Signature();
             Append(f, Chunk("IHDR", IhdrData(50, 40, 8, 0)));
             // This chunk is whole in itself; the zlib stream inside it stops early, as the 40
             // rows make 40 * 51 = 2040 bytes before compression.
             Append(f, Chunk("IDAT", Bytes(z.begin(), z.begin() + 700)));
             Append(f, Chunk("tEXt", Bytes(100, 'x')));
             Append(f, Chunk("IEND", {}));
             return f;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PageDoc doc;
        ASSERT_EQ(doc.OpenExisting(c.file), 0);
        ASSERT_EQ(doc.OpenPage(), 0);
        int32_t code = 0;
        const Bytes got = doc.ReadAll(64, &code, 10000);
        EXPECT_EQ(code, VEK_E_NO_MORE_DATA);
        // The size check comes first and ends the test, because std::equal would otherwise read
        // past the end of raw.
        ASSERT_LT(got.size(), raw.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), raw.begin()));
    }
}

TEST(PageRead, AStreamThatFailsBeforeItsEndIsAShortRead) {
    Bytes raw;
    const Bytes file = RandomImage(60, 60, 0, 1, &raw, 1000);
    struct Case {
        const char* what;
        vekhost::MemoryFaults faults;
    } cases[3];
    cases[0].what = "compressed data read comes up short";
    cases[0].faults.shortRead.at = 1;
    cases[0].faults.shortRead.bytes = 10;
    cases[1].what = "compressed data read fails";
    cases[1].faults.read.at = 1;
    cases[1].faults.read.code = VEK_E_READ_FAILED;
    cases[2].what = "next chunk header read fails";
    cases[2].faults.read.at = 2;
    cases[2].faults.read.count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PageDoc doc;
        ASSERT_EQ(doc.OpenExisting(file), 0);
        ASSERT_EQ(doc.OpenPage(), 0);
        // Set once the page is open, so the reads that opening needs meet no fault and the numbers
        // above pick reads made by ReadAll. The stream's own code is not handed on:
        // VEK_E_READ_FAILED comes out as VEK_E_SHORT_READ.
        vekhost::MemoryStreamSetFaults(doc.name, c.faults);
        int32_t code = 0;
        doc.ReadAll(100000, &code, 100);
        EXPECT_EQ(code, VEK_E_SHORT_READ);
    }
}

TEST(PageRead, BrokenCompressedDataFailsWithTheGeneralCode) {
    PageDoc doc;
    // A zlib header whose check fails.
    ASSERT_EQ(doc.OpenExisting(MakePng(IhdrData(1, 1, 8, 0), {}, Bytes{0x78, 0x9D, 1, 2, 3, 4})), 0);
    ASSERT_EQ(doc.OpenPage(), 0);
    uint8_t buffer[1];
    EXPECT_EQ(VekPngPageRead(doc.page, buffer, 1), -1);
    EXPECT_EQ(doc.LastError(), VEK_E_GENERAL);
}

TEST(PageRead, ResetStartsTheImageAgain) {
    Bytes raw;
    const Bytes file = RandomImage(70, 30, 2, 3, &raw);
    PageDoc doc;
    ASSERT_EQ(doc.OpenExisting(file), 0);
    ASSERT_EQ(doc.OpenPage(), 0);
    // Before anything is read, a reset changes nothing.
    EXPECT_EQ(VekPngPageReset(doc.page), 0);
    Bytes part(1000);
    // A row is 210 bytes, so 1000 stops 160 bytes into the fifth. The reset has to drop that
    // partly delivered row as well as the place in the compressed data.
    ASSERT_EQ(VekPngPageRead(doc.page, part.data(), 1000), 1000);
    EXPECT_EQ(VekPngPageReset(doc.page), 0);
    EXPECT_EQ(doc.ReadAll(333), raw);
    // After the end, too.
    EXPECT_EQ(VekPngPageReset(doc.page), 0);
    EXPECT_EQ(doc.ReadAll(), raw);
}

TEST(PageRead, FileTruncatedAtEveryOffsetFailsCleanly) {
    const Bytes plte = Chunk("PLTE", Bytes{0, 0, 0, 0xFF, 0xFF, 0xFF});
    const Bytes phys = Chunk("pHYs", PhysData(2835, 2835, 1));
    TestRandom random(3);
    const Bytes raw = random.Bytes(16 * 6);
    // 128 one-bit pixels fill 16 bytes, and filters use a distance of 1 byte when a pixel is
    // smaller than that. IDAT pieces of 30 spread chunk headers and CRCs through the data, so the
    // cuts fall on those too.
    const Bytes file = MakePng(IhdrData(128, 6, 1, 3), {plte, phys},
                               ZlibStored(FilterImage(raw, 16, 1, [](size_t r) { return int(r % 5); }), 40), 30);
    for (size_t cut = 0; cut < file.size(); ++cut) {
        SCOPED_TRACE(cut);
        PageDoc doc;
        // Refusing the document is a valid outcome for an early cut, with any code.
        if (doc.OpenExisting(Bytes(file.begin(), file.begin() + long(cut))) != 0) continue;
        const int32_t rc = doc.OpenPage();
        if (rc != 0) {
            EXPECT_TRUE(rc == VEK_E_SHORT_READ || rc == VEK_E_SEEK_FAILED) << rc;
            // A page that failed to open must not stay in the document's list.
            EXPECT_TRUE(doc.PageListEmpty());
            continue;
        }
        int32_t code = 0;
        const Bytes got = doc.ReadAll(7, &code, 1000);
        // Which of the two codes ends the read depends on where the cut falls.
        EXPECT_TRUE(code == VEK_E_NO_MORE_DATA || code == VEK_E_SHORT_READ) << code;
        // Equal sizes are allowed: a cut behind the last row's data loses no samples.
        ASSERT_LE(got.size(), raw.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), raw.begin()));
    }
}

TEST(PageRead, AWritePageCannotBeRead) {
    PageDoc doc;
    ASSERT_EQ(doc.CreateNew(), 0);
    // The argument 1 opens the page for writing.
    ASSERT_EQ(doc.OpenPage(1), 0);
    uint8_t buffer[4];
    EXPECT_EQ(VekPngPageRead(doc.page, buffer, 4), -1);
    EXPECT_EQ(doc.LastError(), VEK_E_UNSUPPORTED);
}

}  // namespace
