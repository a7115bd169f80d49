// Page open for reading: the header read (IHDR, PLTE, pHYs up to the first
// IDAT), the tags made from it, refusals, and the page list.
#include "page_fixture.h"

using namespace pagetest;

namespace {

// Filter byte 0 and one sample, so {0x00, 0x5A}: the complete row of a 1x1 8-bit gray image.
// Refusal tests reuse it under headers of other sizes, where only the header read matters.
const Bytes kGrayRow = Unfiltered({{0x5A}});

// Flattens the entries in order, three bytes each, so two colours give 6 bytes. The result is only
// the chunk's data; Chunk still has to add length, type and CRC.
Bytes PlteData(const std::vector<std::array<uint8_t, 3>>& entries) {
    Bytes d;
    for (const auto& e : entries) d.insert(d.end(), e.begin(), e.end());
    return d;
}

// Returns the map as 16-bit values, three per palette entry. A missing tag and a tag with count 0
// both come back empty, so a test that means "no tag" has to compare Tag with nullptr instead.
std::vector<uint16_t> ColorMapValues(VektTagList list) {
    VektTag t = Tag(list, VEKT_COLOR_MAP);
    int32_t count = 0;
    if (!t || VektTagGetCount(t, &count) != 0) return {};
    std::vector<uint16_t> values(static_cast<size_t>(count));
    if (count) {
        EXPECT_EQ(VektTagGetValues(t, 0, VEKT_SHORT, count, values.data()), 0);
    }
    return values;
}

// A palette is reported as gray only when the depth is 1 and it holds exactly black and white. The
// order picks the value: black first gives 1, white first gives 0, and anything else stays 3, the
// palette value.
TEST(PageOpenPalette, TwoEntryBlackAndWhiteOnlyBecomesGrayAtOneBit) {
    const std::array<uint8_t, 3> black{0, 0, 0}, white{0xFF, 0xFF, 0xFF}, gray{0x80, 0x80, 0x80};
    struct Case {
        const char* what;
        uint8_t depth;
        std::vector<std::array<uint8_t, 3>> palette;
        int32_t photometric;
    } cases[] = {
        {"1-bit black, white", 1, {black, white}, 1},
        {"1-bit white, black", 1, {white, black}, 0},
        {"1-bit black, white, third entry", 1, {black, white, gray}, 3},
        {"1-bit black, black", 1, {black, black}, 3},
        {"1-bit white only", 1, {white}, 3},
        {"4-bit black, white", 4, {black, white}, 3},
        {"8-bit black, white", 8, {black, white}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PageDoc doc;
        // One byte is a whole row at each depth used here, since a single pixel of 1, 4 or 8 bits
        // rounds up to a byte. The read returns all of 0xA5, padding bits included, and at 8 bits
        // index 165 passes through although the palette has two entries.
        const Bytes row = Unfiltered({{0xA5}});
        ASSERT_EQ(doc.OpenExisting(SimplePng(1, 1, c.depth, 3, row, {Chunk("PLTE", PlteData(c.palette))})), 0);
        ASSERT_EQ(doc.OpenPage(), 0);
        EXPECT_EQ(LongValue(doc.Tags(), VEKT_PHOTOMETRIC), c.photometric);
        EXPECT_EQ(LongValue(doc.Tags(), VEKT_BITS_PER_SAMPLE), c.depth);
        EXPECT_EQ(LongValue(doc.Tags(), VEKT_SAMPLES_PER_PIXEL), 1);
        // The palette is still handed over, and the indices are delivered unchanged.
        EXPECT_EQ(ColorMapValues(doc.Tags()).size(), c.palette.size() * 3);
        EXPECT_EQ(doc.ReadAll(), Bytes({0xA5}));
    }
}

TEST(PageOpenPalette, ColorMapHoldsEachColourPlaneTimes257) {
    PageDoc doc;
    // The bytes differ in each plane, so a swapped plane or entry would show. Multiplying by 257
    // repeats the byte in both halves of the 16-bit value: 0xFF becomes 65535, 0x80 becomes 0x8080
    // = 32896, 0x01 becomes 0x0101.
    const Bytes plte = PlteData({{0xFF, 0x80, 0x00}, {0x01, 0x02, 0x03}, {0x10, 0x20, 0x30}});
    ASSERT_EQ(doc.OpenExisting(SimplePng(1, 1, 8, 3, Unfiltered({{2}}), {Chunk("PLTE", plte)})), 0);
    ASSERT_EQ(doc.OpenPage(), 0);
    // Red of entry k at k, green at n + k, blue at 2n + k.
    EXPECT_EQ(ColorMapValues(doc.Tags()),
              (std::vector<uint16_t>{65535, 0x0101, 0x1010, 32896, 0x0202, 0x2020, 0, 0x0303, 0x3030}));
    // Three entries are reported as 16, the rounded size, while the map itself still holds only 3
    // * 3 = 9 values.
    EXPECT_EQ(LongValue(doc.Tags(), VEKT_COLOR_MAP_SIZE), 16);
    EXPECT_EQ(LongValue(doc.Tags(), VEKT_PHOTOMETRIC), 3);
}

// Sizes go up to the next of 1, 16 and 256, with 0 kept as 0. The cases sit on both sides of each
// step: 2 already gives 16, and 17 already gives 256.
TEST(PageOpenPalette, ColorMapSizeRoundsTheEntryCount) {
    struct Case {
        int32_t entries, size;
    } cases[] = {{0, 0}, {1, 1}, {2, 16}, {15, 16}, {16, 16}, {17, 256}, {255, 256}, {256, 256}};
    for (const Case& c : cases) EXPECT_EQ(vek::PngColorMapSize(c.entries), c.size) << c.entries;

    // Through a file: a gray image without PLTE carries 0.
    PageDoc doc;
    ASSERT_EQ(doc.OpenExisting(SimplePng(1, 1, 8, 0, kGrayRow)), 0);
    ASSERT_EQ(doc.OpenPage(), 0);
    // LongValue gives -12345 for a missing tag, so a 0 here also proves that the size tag exists,
    // whereas the colour map tag itself is left out.
    EXPECT_EQ(LongValue(doc.Tags(), VEKT_COLOR_MAP_SIZE), 0);
    EXPECT_EQ(Tag(doc.Tags(), VEKT_COLOR_MAP), nullptr);
}

// Unit 1 counts pixels per metre, so a value is multiplied by 0.0254 and rounded: 2835 gives
// 72.009, hence 72, and 3780 gives 96.012, hence 96. For 19 the product is 0.48, which becomes 0.
TEST(PageOpenResolution, PhysBecomesWholeDotsPerInch) {
    struct Case {
        uint32_t x, y;
        uint8_t unit;
        // Whether the two resolution tags are expected. They appear or stay away together: 2835 by
        // 19 would give 72 by 0, and then even the usable x value is dropped.
        bool tags;
        uint32_t xDpi, yDpi;
    } cases[] = {
        {2835, 2835, 1, true, 72, 72},
        {3780, 3780, 1, true, 96, 96},
        {3780, 2835, 1, true, 96, 72},
        {19, 19, 1, false, 0, 0},     // rounds to 0: no resolution tags
        {2835, 19, 1, false, 0, 0},   // both must be non-zero
        {1, 1, 0, true, 1, 1},        // unit 0: the values as they are
        {0x10048, 7, 0, true, 0x48, 7},  // unit 0 keeps the low 16 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "x" << c.y << " unit " << int(c.unit));
        PageDoc doc;
        ASSERT_EQ(doc.OpenExisting(SimplePng(1, 1, 8, 0, kGrayRow, {Chunk("pHYs", PhysData(c.x, c.y, c.unit))})), 0);
        ASSERT_EQ(doc.OpenPage(), 0);
        VektTag x = Tag(doc.Tags(), VEKT_X_RESOLUTION);
        VektTag y = Tag(doc.Tags(), VEKT_Y_RESOLUTION);
        ASSERT_EQ(x != nullptr, c.tags);
        ASSERT_EQ(y != nullptr, c.tags);
        // Without tags x and y are null here, so there are no values to fetch.
        if (!c.tags) continue;
        uint32_t rx[2] = {}, ry[2] = {};
        ASSERT_EQ(VektTagGetValues(x, 0, VEKT_RATIONAL, 1, rx), 0);
        ASSERT_EQ(VektTagGetValues(y, 0, VEKT_RATIONAL, 1, ry), 0);
        EXPECT_EQ(rx[0], c.xDpi);
        // The denominator is 1 because the rounding has already happened; the numerator alone is
        // the dots per inch.
        EXPECT_EQ(rx[1], 1u);
        EXPECT_EQ(ry[0], c.yDpi);
        EXPECT_EQ(ry[1], 1u);
    }
}

TEST(PageOpenTags, ReadPageTagsComeInTheirOrderWithChangedFlagsClear) {
    PageDoc doc;
    const Bytes plte = PlteData({{1, 2, 3}, {4, 5, 6}});
    // Both PLTE and pHYs are present because the colour map and resolution tags exist only when
    // the file supplies them; this gives the longest list a read page has in these tests.
    ASSERT_EQ(doc.OpenExisting(SimplePng(1, 1, 8, 3, Unfiltered({{1}}),
                                         {Chunk("PLTE", plte), Chunk("pHYs", PhysData(2835, 2835, 1))})),
              0);
    ASSERT_EQ(doc.OpenPage(), 0);
    // Compares the exact sequence, not just membership. The colour map comes before its size here,
    // the reverse of a page opened for writing.
    EXPECT_EQ(TagIds(doc.Tags()),
              (std::vector<int32_t>{VEKT_COLOR_MAP, VEKT_COLOR_MAP_SIZE, VEKT_PHOTOMETRIC, VEKT_BITS_PER_SAMPLE,
                                    VEKT_SAMPLES_PER_PIXEL, VEKT_IMAGE_WIDTH, VEKT_IMAGE_LENGTH, VEKT_COMPRESSION,
                                    VEKT_ORIENTATION, VEKT_X_RESOLUTION, VEKT_Y_RESOLUTION}));
    // Compression 1 means uncompressed in TIFF terms: the tags describe the rows as the page
    // delivers them, already inflated, not the deflated data in the file.
    EXPECT_EQ(LongValue(doc.Tags(), VEKT_COMPRESSION), 1);
    EXPECT_EQ(LongValue(doc.Tags(), VEKT_ORIENTATION), 1);
    for (int32_t i = 0; i < VektTagListCount(doc.Tags()); ++i) {
        uint32_t flags = 0;
        // The result is asserted first, because flags starts at 0 and a failed call would
        // otherwise pass for a clear flag.
        ASSERT_EQ(VektTagGetFlags(VektTagListGetAt(doc.Tags(), i), &flags), 0);
        EXPECT_EQ(flags & VEKT_FLAG_CHANGED, 0u);
    }
}

// Alpha is not counted in the samples tag: gray with alpha has two bytes per pixel here but
// reports 1, and RGBA has four but reports 3. The photometric value is likewise that of the same
// colour type without alpha.
TEST(PageOpenTags, ColourTypesGiveTheirSamplesAndPhotometric) {
    struct Case {
        uint8_t colorType, depth;
        // The length follows from depth and channels: 4-bit RGB needs 12 bits, which round up to
        // the two bytes 0x12 0x30.
        Bytes row;  // one pixel
        int32_t photometric, samples;
    } cases[] = {
        {0, 8, {7}, 1, 1},
        {2, 8, {1, 2, 3}, 2, 3},
        {4, 8, {1, 2}, 1, 1},
        {6, 8, {1, 2, 3, 4}, 2, 3},
        {2, 4, {0x12, 0x30}, 2, 3},  // passes the header read although PNG forbids it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "colour type " << int(c.colorType) << " depth " << int(c.depth));
        PageDoc doc;
        ASSERT_EQ(doc.OpenExisting(SimplePng(1, 1, c.depth, c.colorType, Unfiltered({c.row}))), 0);
        ASSERT_EQ(doc.OpenPage(), 0);
        EXPECT_EQ(LongValue(doc.Tags(), VEKT_PHOTOMETRIC), c.photometric);
        EXPECT_EQ(LongValue(doc.Tags(), VEKT_SAMPLES_PER_PIXEL), c.samples);
        EXPECT_EQ(LongValue(doc.Tags(), VEKT_BITS_PER_SAMPLE), c.depth);
        EXPECT_EQ(LongValue(doc.Tags(), VEKT_IMAGE_WIDTH), 1);
        EXPECT_EQ(LongValue(doc.Tags(), VEKT_IMAGE_LENGTH), 1);
    }
}

TEST(PageOpenRefusals, BadHeadersFailWithTheirCodeAndLeaveNoPage) {
    const Bytes idat = Chunk("IDAT", ZlibStored(kGrayRow));
    auto file = [&](const Bytes& ihdrChunk, const std::vector<Bytes>& rest) {
        Bytes f = Signature();
        Append(f, ihdrChunk);
        for (const Bytes& c : rest) Append(f, c);
        return f;
    };
    const Bytes goodIhdr = Chunk("IHDR", IhdrData(1, 1, 8, 0));
    const Bytes iend = Chunk("IEND", {});
    struct Case {
        const char* what;
        Bytes file;
        int32_t code;
    } cases[] = {
        {"bit depth 3", file(Chunk("IHDR", IhdrData(1, 1, 3, 0)), {idat, iend}), VEK_E_BIT_DEPTH},
        {"bit depth 0", file(Chunk("IHDR", IhdrData(1, 1, 0, 0)), {idat, iend}), VEK_E_BIT_DEPTH},
        {"bit depth 32", file(Chunk("IHDR", IhdrData(1, 1, 32, 0)), {idat, iend}), VEK_E_BIT_DEPTH},
        {"2-bit RGB", file(Chunk("IHDR", IhdrData(1, 1, 2, 2)), {idat, iend}), VEK_E_BIT_DEPTH},
        {"2-bit gray with alpha", file(Chunk("IHDR", IhdrData(1, 1, 2, 4)), {idat, iend}), VEK_E_BIT_DEPTH},
        {"16-bit palette", file(Chunk("IHDR", IhdrData(1, 1, 16, 3)), {idat, iend}), VEK_E_BIT_DEPTH},
        {"interlace method 2", file(Chunk("IHDR", IhdrData(1, 1, 8, 0, 2)), {idat, iend}), VEK_E_UNSUPPORTED},
        {"compression 1", file(Chunk("IHDR", IhdrData(1, 1, 8, 0, 0, 1)), {idat, iend}), VEK_E_UNSUPPORTED},
        {"filter method 1", file(Chunk("IHDR", IhdrData(1, 1, 8, 0, 0, 0, 1)), {idat, iend}), VEK_E_UNSUPPORTED},
        {"colour type 1", file(Chunk("IHDR", IhdrData(1, 1, 8, 1)), {idat, iend}), VEK_E_UNSUPPORTED},
        {"colour type 7", file(Chunk("IHDR", IhdrData(1, 1, 8, 7)), {idat, iend}), VEK_E_UNSUPPORTED},
        {"IHDR of 12 bytes", file(Chunk("IHDR", Bytes(12, 1)), {idat, iend}), VEK_E_UNSUPPORTED},
        {"IHDR of 14 bytes", file(Chunk("IHDR", [] { Bytes d = IhdrData(1, 1, 8, 0); d.push_back(0); return d; }()),
                                  {idat, iend}),
         VEK_E_UNSUPPORTED},
        {"first chunk not IHDR", file(Chunk("pHYs", PhysData(1, 1, 1)), {goodIhdr, idat, iend}),
         VEK_E_UNSUPPORTED},
        {"no IDAT", file(goodIhdr, {iend}), VEK_E_SHORT_READ},
        {"cut inside IHDR", [&] { Bytes f = file(goodIhdr, {}); f.resize(20); return f; }(), VEK_E_SHORT_READ},
        {"PLTE of 4 bytes", file(goodIhdr, {Chunk("PLTE", Bytes(4, 0)), idat, iend}), VEK_E_UNSUPPORTED},
        {"PLTE of 257 entries", file(goodIhdr, {Chunk("PLTE", Bytes(771, 0)), idat, iend}), VEK_E_UNSUPPORTED},
        {"pHYs of 8 bytes", file(goodIhdr, {Chunk("pHYs", Bytes(8, 0)), idat, iend}), VEK_E_UNSUPPORTED},
        {"pHYs of 10 bytes", file(goodIhdr, {Chunk("pHYs", Bytes(10, 0)), idat, iend}), VEK_E_UNSUPPORTED},
        {"chunk length 0xFFFFFFFF", file(goodIhdr, {Chunk("tEXt", {}, 0xFFFFFFFF), idat}), VEK_E_UNSUPPORTED},
        {"IDAT length 2^31", file(goodIhdr, {Chunk("IDAT", {}, 0x80000000)}), VEK_E_UNSUPPORTED},
        {"width 0", file(Chunk("IHDR", IhdrData(0, 1, 8, 0)), {idat, iend}), VEK_E_UNSUPPORTED},
        {"row of 2^32 bytes", file(Chunk("IHDR", IhdrData(0x80000000u, 1, 8, 4)), {idat, iend}),
         VEK_E_UNSUPPORTED},
        {"row one byte too long", file(Chunk("IHDR", IhdrData(0x7FFFFFFFu, 1, 8, 0)), {idat, iend}),
         VEK_E_UNSUPPORTED},
        // Rows and interlaced images are bounded before anything is allocated.
        {"row of 2^31 - 2 bytes", file(Chunk("IHDR", IhdrData(0x7FFFFFFEu, 1, 8, 0)), {idat, iend}),
         VEK_E_UNSUPPORTED},
        {"row of 16 MiB + 1", file(Chunk("IHDR", IhdrData((1u << 24) + 1, 1, 8, 0)), {idat, iend}),
         VEK_E_UNSUPPORTED},
        {"16-bit RGBA row of 16 MiB + 8", file(Chunk("IHDR", IhdrData((1u << 21) + 1, 1, 16, 6)), {idat, iend}),
         VEK_E_UNSUPPORTED},
        {"interlaced image of 256 MiB + 1 row", file(Chunk("IHDR", IhdrData(1u << 14, (1u << 14) + 1, 8, 0, 1)), {idat, iend}),
         VEK_E_UNSUPPORTED},
        {"interlaced, 2^31 - 1 rows of one byte", file(Chunk("IHDR", IhdrData(1, 0x7FFFFFFFu, 8, 0, 1)), {idat, iend}),
         VEK_E_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PageDoc doc;
        ASSERT_EQ(doc.OpenExisting(c.file), 0);
        EXPECT_EQ(doc.OpenPage(), c.code);
        EXPECT_EQ(doc.LastError(), c.code);
        EXPECT_EQ(doc.page, nullptr);
        EXPECT_TRUE(doc.PageListEmpty());
    }
}

// The largest sizes within the bounds open (nothing the size of the image is
// allocated at open for an interlaced file).
TEST(PageOpenRefusals, TheLargestBoundedSizesOpen) {
    // Each size meets its limit exactly: 2^27 one-bit pixels are 2^24 bytes, and 2^14 rows of 2^14
    // bytes are 2^28. Filter bytes are not counted, or the interlaced case would be over the
    // limit.
    struct Case {
        const char* what;
        Bytes ihdr;
    } cases[] = {
        {"row of 16 MiB", IhdrData(1u << 24, 1, 8, 0)},
        {"1-bit row of 16 MiB", IhdrData(1u << 27, 3, 1, 0)},
        {"interlaced image of 256 MiB", IhdrData(1u << 14, 1u << 14, 8, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PageDoc doc;
        // The stream holds a single tiny row, far less than the header promises. That is enough
        // because the test only opens the page and never reads pixels.
        ASSERT_EQ(doc.OpenExisting(MakePng(c.ihdr, {}, ZlibStored(kGrayRow))), 0);
        EXPECT_EQ(doc.OpenPage(), 0);
    }
}

// The last PLTE wins, and the palette rules look at it alone; each PLTE is
// one read, so many of them cost one pass over the file.
TEST(PageOpenPalette, TheLastPlteWinsAndIsReadInOneRead) {
    const std::array<uint8_t, 3> black{0, 0, 0}, white{0xFF, 0xFF, 0xFF};
    {
        // Black, then white: the white-only palette stays a palette.
        PageDoc doc;
        ASSERT_EQ(doc.OpenExisting(SimplePng(8, 1, 1, 3, Unfiltered({{0x5A}}),
                                             {Chunk("PLTE", PlteData({black})), Chunk("PLTE", PlteData({white}))})),
                  0);
        ASSERT_EQ(doc.OpenPage(), 0);
        EXPECT_EQ(LongValue(doc.Tags(), VEKT_PHOTOMETRIC), 3);
        // Three values are one entry, white at 255 * 257 in each plane. Had the two PLTE chunks
        // been joined there would be six, and the pair would have counted as black and white.
        EXPECT_EQ(ColorMapValues(doc.Tags()), (std::vector<uint16_t>{65535, 65535, 65535}));
        EXPECT_EQ(LongValue(doc.Tags(), VEKT_COLOR_MAP_SIZE), 1);
        EXPECT_EQ(TagIds(doc.Tags())[0], VEKT_COLOR_MAP);
    }
    {
        // A long palette, then the black and white one: gray.
        PageDoc doc;
        // 768 bytes are 256 entries, more than one bit can index, yet the chunk is accepted.
        // Nothing of it may remain once the second PLTE arrives.
        ASSERT_EQ(doc.OpenExisting(SimplePng(8, 1, 1, 3, Unfiltered({{0x5A}}),
                                             {Chunk("PLTE", Bytes(768, 0x33)), Chunk("PLTE", PlteData({black, white}))})),
                  0);
        ASSERT_EQ(doc.OpenPage(), 0);
        EXPECT_EQ(LongValue(doc.Tags(), VEKT_PHOTOMETRIC), 1);
        EXPECT_EQ(ColorMapValues(doc.Tags()), (std::vector<uint16_t>{0, 65535, 0, 65535, 0, 65535}));
    }
    // Reads during page open: one per chunk header and one per PLTE.
    auto readsToOpen = [](int plteCount) {
        // Each PLTE has the full 256 entries, so reading entry by entry would raise the count far
        // above one read per chunk.
        std::vector<Bytes> chunks(size_t(plteCount), Chunk("PLTE", Bytes(768, 0x44)));
        PageDoc doc;
        EXPECT_EQ(doc.OpenExisting(SimplePng(1, 1, 8, 3, Unfiltered({{1}}), chunks)), 0);
        // Setting faults, even empty ones, restarts the stream's counters, which keeps the reads
        // of the document open out of the result.
        vekhost::MemoryStreamSetFaults(doc.name, {});
        EXPECT_EQ(doc.OpenPage(), 0);
        return vekhost::MemoryStreamStatsOf(doc.name).reads;
    };
    // The subtraction cancels the reads that both files share. What remains is 100 extra chunks at
    // two reads each, one for the header and one for the data.
    EXPECT_EQ(readsToOpen(101) - readsToOpen(1), 200);
}

TEST(PageOpenRefusals, PageNumbersBeyondTheDocumentLeaveLastErrorAlone) {
    PageDoc doc;
    ASSERT_EQ(doc.OpenExisting(SimplePng(1, 1, 8, 0, kGrayRow)), 0);
    // The file has one page, so number 2 is refused with the same code in read and in write mode.
    EXPECT_EQ(doc.OpenPage(0, 2), VEK_E_PAGE_NUMBER);
    EXPECT_EQ(doc.OpenPage(1, 2), VEK_E_PAGE_NUMBER);
    EXPECT_EQ(doc.LastError(), 0);

    PageDoc fresh;
    ASSERT_EQ(fresh.CreateNew(), 0);
    // Number 1 is within bounds, but a newly created document has no page to read, which has a
    // code of its own.
    EXPECT_EQ(fresh.OpenPage(0, 1), VEK_E_PAGE_RANGE);
    EXPECT_EQ(fresh.LastError(), 0);
    EXPECT_EQ(fresh.page, nullptr);
}

TEST(PageOpenList, ReadAndWritePagesAreListed) {
    PageDoc doc;
    ASSERT_EQ(doc.OpenExisting(SimplePng(1, 1, 8, 0, kGrayRow)), 0);
    ASSERT_EQ(doc.OpenPage(), 0);
    EXPECT_EQ(doc.instance->pages.next, &doc.page->links);
    EXPECT_EQ(doc.page->links.prev, &doc.instance->pages);
    EXPECT_EQ(doc.ClosePage(), 0);
    EXPECT_TRUE(doc.PageListEmpty());

    // Two read pages: the newer at the front; closing the older unlinks only it.
    PngPage* first = nullptr;
    PngPage* second = nullptr;
    ASSERT_EQ(VekPngPageOpen(doc.instance, &first, 1, 0), 0);
    ASSERT_EQ(VekPngPageOpen(doc.instance, &second, 1, 0), 0);
    EXPECT_EQ(doc.instance->pages.next, &second->links);
    EXPECT_EQ(VekPngPageClose(first), 0);
    EXPECT_EQ(doc.instance->pages.next, &second->links);
    EXPECT_EQ(second->links.next, &doc.instance->pages);
    // Closing the document releases what is still listed; the record stays
    // for the host's page close.
    EXPECT_EQ(VekPngDocClose(doc.instance), 0);
    EXPECT_TRUE(doc.PageListEmpty());
    EXPECT_EQ(doc.instance->releasedPages.next, &second->links);
    EXPECT_EQ(VekPngPageClose(second), VEK_E_INVALID_PARAM);
    EXPECT_EQ(doc.instance->releasedPages.next, &doc.instance->releasedPages);

    // A write page too, so that document close can finish its file.
    PageDoc out;
    ASSERT_EQ(out.CreateNew(), 0);
    ASSERT_EQ(out.OpenPage(1), 0);
    EXPECT_EQ(out.instance->pages.next, &out.page->links);
    EXPECT_EQ(out.page->links.next, &out.instance->pages);
    EXPECT_EQ(TagIds(out.Tags()),
              (std::vector<int32_t>{VEKT_COLOR_MAP_SIZE, VEKT_COLOR_MAP, VEKT_PHOTOMETRIC, VEKT_BITS_PER_SAMPLE,
                                    VEKT_IMAGE_WIDTH, VEKT_IMAGE_LENGTH, VEKT_COMPRESSION, VEKT_ORIENTATION,
                                    VEKT_SAMPLES_PER_PIXEL, VEKT_X_RESOLUTION, VEKT_Y_RESOLUTION}));
}

TEST(PageOpenReadBack, ChunkCrcsAreNotChecked) {
    Bytes file = SimplePng(2, 1, 8, 0, Unfiltered({{9, 8}}), {Chunk("pHYs", PhysData(2835, 2835, 1))});
    // Spoil every CRC.
    for (size_t at = 8; at + 12 <= file.size();) {
        const size_t length = Get32(file, at);
        // The CRC follows the 8 header bytes and the data: for IHDR at offset 8 with 13 bytes it
        // starts at 29, and the next chunk at 33. Flipping one byte is enough to spoil it, while
        // the data, including the zlib checksum inside IDAT, stays intact.
        file[at + 8 + length] ^= 0xFF;
        at += 12 + length;
    }
    PageDoc doc;
    ASSERT_EQ(doc.OpenExisting(file), 0);
    ASSERT_EQ(doc.OpenPage(), 0);
    EXPECT_EQ(doc.ReadAll(), Bytes({9, 8}));
}

TEST(PageOpenStream, SeekOrReadFailuresOfTheHeaderAreReported) {
    const Bytes file = SimplePng(1, 1, 8, 0, kGrayRow, {Chunk("tEXt", Bytes(5, 'a'))});
    {
        // Counts start again with the new faults: the first seek is the header read's.
        PageDoc doc;
        ASSERT_EQ(doc.OpenExisting(file), 0);
        vekhost::MemoryFaults faults;
        // Counting starts at 1. The faults are set only after the document is open, so they strike
        // the page open and not the document open; the code given here has to come back unchanged.
        faults.seek.at = 1;
        faults.seek.code = VEK_E_SEEK_FAILED;
        vekhost::MemoryStreamSetFaults(doc.name, faults);
        EXPECT_EQ(doc.OpenPage(), VEK_E_SEEK_FAILED);
        EXPECT_TRUE(doc.PageListEmpty());
    }
    {
        PageDoc doc;
        ASSERT_EQ(doc.OpenExisting(file), 0);
        vekhost::MemoryFaults faults;
        // The second read still belongs to the header read, after an earlier one has succeeded. No
        // code is given for this fault, and the page open reports it as a short read.
        faults.read.at = 2;
        vekhost::MemoryStreamSetFaults(doc.name, faults);
        EXPECT_EQ(doc.OpenPage(), VEK_E_SHORT_READ);
        EXPECT_EQ(doc.LastError(), VEK_E_SHORT_READ);
    }
}

}  // namespace
