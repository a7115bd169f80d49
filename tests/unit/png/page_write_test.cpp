// Page write and close: the file written from the host's tags and rows,
// chunk by chunk, the IDAT length and CRC, failures of the header steps and
// of the stream at every write, a page whose image is started again, and
// reading the file back.
#include "page_fixture.h"
#include "page_filter_support.h"
#include "png/page_writer.h"

using namespace pagetest;

namespace {

// A whole IEND chunk as bytes: length 0, the type, and the CRC, which covers the type alone
// because the chunk has no data.
const Bytes kIend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};

// Gives an empty result both for a chunk that is missing and for one whose length field runs past
// the end of the file, so a damaged file fails the caller's comparison instead of reading out of
// bounds.
Bytes ChunkData(const Bytes& file, const char* type) {
    const ChunkAt c = FindChunk(file, type);
    if (c.data == std::string::npos || c.data + c.length > file.size()) return {};
    return Bytes(file.begin() + long(c.data), file.begin() + long(c.data + c.length));
}

// The IDAT length field matches the data, and its CRC covers type and data.
void ExpectSoundIdat(const Bytes& file) {
    // The ASSERTs here leave only this helper: the calling test runs on after a failure.
    const ChunkAt idat = FindChunk(file, "IDAT");
    ASSERT_NE(idat.data, std::string::npos);
    // Must come before the reads below: it proves that the data, its 4-byte CRC and the 12 bytes
    // of IEND lie inside the file.
    ASSERT_LE(idat.data + idat.length + 4 + kIend.size(), file.size());
    // Starts 4 bytes before the data to take in the type. The length field before it is not part
    // of a PNG CRC.
    Bytes typed(file.begin() + long(idat.data - 4), file.begin() + long(idat.data + idat.length));
    EXPECT_EQ(Get32(file, idat.data + idat.length), vek::PngCrc(typed.data(), typed.size()));
    // IEND follows at once and ends the file.
    EXPECT_EQ(idat.data + idat.length + 4 + kIend.size(), file.size());
    EXPECT_TRUE(std::equal(kIend.begin(), kIend.end(), file.end() - long(kIend.size())));
}

// Follows the smallest image through the whole path: tags and rows in, the chunks checked one by
// one, then the page read back through the same instance.
TEST(PageWrite, GrayExampleCompressesFilterBytesAndRows) {
    PageDoc doc;
    WriteFormat f;  // 3 x 2, 8-bit gray
    const Bytes file = WriteImage(doc, f, {1, 2, 3, 4, 5, 6}, 6);
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 8, vek::PNG_SIGNATURE));
    EXPECT_EQ(ChunkTypes(file), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(ChunkData(file, "IHDR"), IhdrData(3, 2, 8, 0));
    int32_t result = 0;
    // Each row of 3 bytes goes into the compressor behind its filter byte 0, so 6 bytes of pixels
    // become 8.
    EXPECT_EQ(InflateAll(ChunkData(file, "IDAT"), &result), Bytes({0, 1, 2, 3, 0, 4, 5, 6}));
    // The right bytes alone would not show that the close finished the compressed stream; the end
    // code does.
    EXPECT_EQ(result, vek::ZIP_STREAM_END);
    ExpectSoundIdat(file);
    EXPECT_EQ(VekPngDocPageCount(doc.instance), 1);

    // The same instance reads the file back from its signature.
    ASSERT_EQ(doc.OpenPage(0), 0);
    EXPECT_EQ(LongValue(doc.Tags(), VEKT_IMAGE_WIDTH), 3);
    EXPECT_EQ(LongValue(doc.Tags(), VEKT_IMAGE_LENGTH), 2);
    EXPECT_EQ(LongValue(doc.Tags(), VEKT_PHOTOMETRIC), 1);
    EXPECT_EQ(doc.ReadAll(), Bytes({1, 2, 3, 4, 5, 6}));
}

// Photometric 0 and 1 both become colour type 0, 2 becomes RGB and 3 becomes palette. The rows
// come back as they were given in each case, photometric 0 included.
TEST(PageWrite, ColourLayoutsGiveTheirColourType) {
    struct Case {
        int32_t samples, photometric;
        uint8_t colorType;
    } cases[] = {{1, 0, 0}, {1, 1, 0}, {3, 2, 2}, {1, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.samples << " samples, photometric " << c.photometric);
        PageDoc doc;
        WriteFormat f;
        f.width = 2;
        f.height = 1;
        f.samples = c.samples;
        f.photometric = c.photometric;
        // A palette image is refused without a colour map, so this case needs one: 256 values for
        // each of the three colours at 8 bits.
        if (c.photometric == 3) f.colorMap.assign(3 * 256, 0x1234);
        const Bytes rows(size_t(2 * c.samples), 0x42);
        const Bytes file = WriteImage(doc, f, rows, rows.size());
        EXPECT_EQ(ChunkData(file, "IHDR"), IhdrData(2, 1, 8, c.colorType));
        ASSERT_EQ(doc.OpenPage(0), 0);
        EXPECT_EQ(doc.ReadAll(), rows);
    }
}

// The host's colour map holds all reds, then all greens, then all blues, while PLTE holds red,
// green and blue entry by entry. The values differ by plane and by index, so a mixed-up plane or a
// wrong stride shows.
TEST(PageWrite, PaletteHasTwoToTheBitsEntriesOfHighBytes) {
    for (int32_t bits : {1, 4, 8}) {
        SCOPED_TRACE(bits);
        const int32_t n = 1 << bits;
        WriteFormat f;
        f.width = 8;
        f.height = 1;
        f.bits = bits;
        f.photometric = 3;
        // Entry 5 of the green plane, for example, is 0x06FF. The low byte 0xFF would push a
        // rounding conversion up to 7, whereas taking the high byte gives 6. The mask wraps the
        // last entries of the 8-bit map: i = 255 in plane 2 gives 1.
        for (int32_t plane = 0; plane < 3; ++plane)
            for (int32_t i = 0; i < n; ++i) f.colorMap.push_back(uint16_t(((i + plane) & 0xFF) << 8 | 0xFF));
        f.colorMap[0] = 0x8080;  // only the high byte is written
        f.colorMap[1] = 0x80FF;
        PageDoc doc;
        // Eight pixels of `bits` bits fill exactly `bits` bytes, so this is one whole row at each
        // depth.
        const Bytes rows(size_t(bits), 0x11);
        const Bytes file = WriteImage(doc, f, rows, 1);
        const Bytes plte = ChunkData(file, "PLTE");
        ASSERT_EQ(plte.size(), size_t(3 * n));
        // Bytes 0 and 3 of PLTE are the reds of entries 0 and 1, the two values replaced above.
        // The loop below starts at 2 for that reason, and with 1 bit it has nothing left to check.
        EXPECT_EQ(plte[0], 0x80);
        EXPECT_EQ(plte[3], 0x80);
        for (int32_t i = 2; i < n; ++i) {
            EXPECT_EQ(plte[3 * size_t(i)], uint8_t(i));          // red from value i
            EXPECT_EQ(plte[3 * size_t(i) + 1], uint8_t(i + 1));  // green from n + i
            EXPECT_EQ(plte[3 * size_t(i) + 2], uint8_t(i + 2));  // blue from 2n + i
        }
        EXPECT_EQ(ChunkTypes(file), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
        // Byte 9 of the IHDR data is the colour type, after two 4-byte sizes and the bit depth; 3
        // means palette.
        EXPECT_EQ(ChunkData(file, "IHDR")[9], 3);
    }
}

// The resolution is turned from pixels per inch into pixels per metre with fractions dropped: 72 /
// 0.0254 is 2834.6 and gives 2834. The quotient is cut to a whole number first, so 145/2 counts as
// 72 and gives the same 2834. A denominator of 0 does not fail the write.
TEST(PageWrite, ResolutionIsWrittenAsPixelsPerMetre) {
    struct Case {
        uint32_t numerator, denominator, perMetre;
    } cases[] = {{300, 1, 11811}, {72, 1, 2834}, {145, 2, 2834}, {0, 0, 0}, {720, 0, 393}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.numerator << "/" << c.denominator);
        WriteFormat f;
        f.resolution = true;
        f.xRes[0] = c.numerator;
        f.xRes[1] = c.denominator;
        // The vertical value stays at 96 per inch, which is 3779 per metre, so a mix-up of the two
        // axes shows.
        f.yRes[0] = 96;
        f.yRes[1] = 1;
        PageDoc doc;
        const Bytes file = WriteImage(doc, f, Bytes(6, 0), 6);
        EXPECT_EQ(ChunkTypes(file), (std::vector<std::string>{"IHDR", "pHYs", "IDAT", "IEND"}));
        Bytes expected;
        Put32(expected, c.perMetre);
        Put32(expected, 3779);
        // The unit byte of pHYs: 1 says that the two numbers are per metre.
        expected.push_back(1);
        EXPECT_EQ(ChunkData(file, "pHYs"), expected);
    }
    // Only one resolution given: no pHYs at all.
    PageDoc doc;
    EXPECT_EQ(doc.CreateNew(), 0);
    ASSERT_EQ(doc.OpenPage(1), 0);
    FillWriteTags(doc.Tags(), WriteFormat());
    SetRational(doc.Tags(), VEKT_X_RESOLUTION, 300, 1);
    // The result counts the IDAT bytes written out by this call, not the row bytes it took. These
    // six are still held by the compressor, hence 0; the close writes them.
    EXPECT_EQ(VekPngPageWrite(doc.page, Bytes(6, 0).data(), 6), 0);
    EXPECT_EQ(doc.ClosePage(), 0);
    EXPECT_EQ(ChunkTypes(doc.Stream()), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

// The file must not depend on how the host cuts up its rows. A row is 39 bytes, so the sizes fall
// just below, on and just above a row, then span several rows, and the last exceeds the whole
// image of 273 bytes.
TEST(PageWrite, RowsInPiecesOfAnySizeGiveTheSameFile) {
    TestRandom random(5);
    WriteFormat f;
    f.width = 13;
    f.height = 7;
    f.samples = 3;
    f.photometric = 2;
    const Bytes rows = random.Bytes(13 * 3 * 7);
    PageDoc reference;
    const Bytes expected = WriteImage(reference, f, rows, rows.size());
    ExpectSoundIdat(expected);
    for (size_t piece : {size_t(1), size_t(2), size_t(38), size_t(39), size_t(40), size_t(100), size_t(5000)}) {
        SCOPED_TRACE(piece);
        PageDoc doc;
        EXPECT_EQ(WriteImage(doc, f, rows, piece), expected);
    }
}

// The first write is what puts out the header, even when it brings no bytes; a null pointer is
// accepted with a count of 0.
TEST(PageWrite, CountZeroFirstWriteWritesTheHeaderOnly) {
    PageDoc doc;
    ASSERT_EQ(doc.CreateNew(), 0);
    ASSERT_EQ(doc.OpenPage(1), 0);
    FillWriteTags(doc.Tags(), WriteFormat());
    EXPECT_EQ(VekPngPageWrite(doc.page, nullptr, 0), 0);
    const Bytes header = doc.Stream();
    // The signature takes 8 bytes, IHDR 25 (length, type, 13 bytes of data, CRC) and the start of
    // IDAT 8. The IDAT length is still 0 here, because the size is known only at the close, which
    // fills it in.
    ASSERT_EQ(header.size(), 8u + 25u + 8u);
    EXPECT_EQ(Bytes(header.end() - 8, header.end()), Bytes({0, 0, 0, 0, 'I', 'D', 'A', 'T'}));
    EXPECT_EQ(VekPngPageWrite(doc.page, Bytes{1, 2, 3, 4, 5, 6}.data(), 6), 0);
    EXPECT_EQ(doc.ClosePage(), 0);
    ASSERT_EQ(doc.OpenPage(0), 0);
    EXPECT_EQ(doc.ReadAll(), Bytes({1, 2, 3, 4, 5, 6}));
}

// Adds up the results of 18 calls over 180000 bytes. A call of 10000 bytes is 11 rows of 900 and
// 100 bytes more, so calls also end inside a row.
TEST(PageWrite, ReturnedCountsAddUpToTheIdatData) {
    TestRandom random(11);
    PageDoc doc;
    ASSERT_EQ(doc.CreateNew(), 0);
    ASSERT_EQ(doc.OpenPage(1), 0);
    WriteFormat f;
    f.width = 300;
    f.height = 200;
    f.samples = 3;
    f.photometric = 2;
    FillWriteTags(doc.Tags(), f);
    const Bytes rows = random.Bytes(300 * 3 * 200);  // incompressible: many full output buffers
    int64_t sum = 0;
    for (size_t at = 0; at < rows.size(); at += 10000) {
        const int32_t n = VekPngPageWrite(doc.page, rows.data() + at, int32_t(std::min<size_t>(10000, rows.size() - at)));
        ASSERT_GE(n, 0);
        sum += n;
    }
    EXPECT_GT(sum, 0);
    // Compared before the close, because the close adds what the compressor still holds. The
    // finished chunk can therefore be longer than the sum, and the check on its length below is
    // only "at least".
    EXPECT_EQ(sum, doc.page->writer->idatBytes);
    EXPECT_EQ(doc.ClosePage(), 0);
    const Bytes file = doc.Stream();
    ExpectSoundIdat(file);
    EXPECT_GE(int64_t(FindChunk(file, "IDAT").length), sum);
    ASSERT_EQ(doc.OpenPage(0), 0);
    EXPECT_EQ(doc.ReadAll(65536), rows);
}

// Each case spoils one thing in tags that are otherwise good. A value that is present but not
// acceptable gives VEK_E_UNSUPPORTED, while a missing width or colour map gives VEKT_E_INVALID.
TEST(PageWrite, RefusedHeadersAreReportedAndStopThePage) {
    struct Case {
        const char* what;
        // Called after the good tags are filled in, so it can change them or add to them.
        void (*spoil)(VektTagList);
        int32_t code;
        // Left false where the header steps may already have put something into the stream before
        // they fail; those cases are only checked for a missing IDAT.
        bool nothingWritten = false;  // refused before the signature
    } cases[] = {
        {"four samples per pixel", [](VektTagList l) { SetLong(l, VEKT_SAMPLES_PER_PIXEL, 4); }, VEK_E_UNSUPPORTED},
        {"row too long", [](VektTagList l) { SetLong(l, VEKT_IMAGE_WIDTH, 0x7FFFFFFF); }, VEK_E_UNSUPPORTED},
        {"width 0", [](VektTagList l) { SetLong(l, VEKT_IMAGE_WIDTH, 0); }, VEK_E_UNSUPPORTED},
        {"height 0", [](VektTagList l) { SetLong(l, VEKT_IMAGE_LENGTH, 0); }, VEK_E_UNSUPPORTED},
        {"negative width", [](VektTagList l) { SetLong(l, VEKT_IMAGE_WIDTH, -3); }, VEK_E_UNSUPPORTED},
        // 2^31 pixels of 1 bit would fit a row, but PNG allows at most 2^31 - 1.
        {"width 2^31 at 1 bit",
         [](VektTagList l) {
             // INT32_MIN has the bits 0x80000000, which is 2^31 when read as unsigned: a LONG
             // cannot hold that number as a positive value.
             SetLong(l, VEKT_IMAGE_WIDTH, INT32_MIN);
             SetLong(l, VEKT_BITS_PER_SAMPLE, 1);
         },
         VEK_E_UNSUPPORTED},
        {"height 2^31", [](VektTagList l) { SetLong(l, VEKT_IMAGE_LENGTH, INT32_MIN); }, VEK_E_UNSUPPORTED},
        {"3-bit gray", [](VektTagList l) { SetLong(l, VEKT_BITS_PER_SAMPLE, 3); }, VEK_E_UNSUPPORTED},
        {"4-bit RGB",
         [](VektTagList l) {
             // 4 bits are allowed for gray and palette, but PNG has RGB only at 8 and 16 bits.
             SetLong(l, VEKT_BITS_PER_SAMPLE, 4);
             SetLong(l, VEKT_SAMPLES_PER_PIXEL, 3);
         },
         VEK_E_UNSUPPORTED},
        {"no width", [](VektTagList l) { VektTagSetCount(Tag(l, VEKT_IMAGE_WIDTH), 0); }, VEKT_E_INVALID},
        {"16-bit palette",
         [](VektTagList l) {
             // PNG palette indices have at most 8 bits.
             SetLong(l, VEKT_BITS_PER_SAMPLE, 16);
             SetLong(l, VEKT_PHOTOMETRIC, 3);
         },
         VEK_E_UNSUPPORTED},
        {"palette without colour map", [](VektTagList l) { SetLong(l, VEKT_PHOTOMETRIC, 3); }, VEKT_E_INVALID},
        // The write options: read before anything is written.
        {"level -1", [](VektTagList l) { AddLong(l, VEKPNG_TAG_COMPRESSION_LEVEL, -1); }, VEK_E_UNSUPPORTED, true},
        {"level 13", [](VektTagList l) { AddLong(l, VEKPNG_TAG_COMPRESSION_LEVEL, 13); }, VEK_E_UNSUPPORTED, true},
        {"filter -1", [](VektTagList l) { AddLong(l, VEKPNG_TAG_ROW_FILTER, -1); }, VEK_E_UNSUPPORTED, true},
        {"filter 6", [](VektTagList l) { AddLong(l, VEKPNG_TAG_ROW_FILTER, 6); }, VEK_E_UNSUPPORTED, true},
        {"two levels",
         [](VektTagList l) {
             // The tag is added with one good value and then given two, so it is the count that is
             // refused and not the level.
             AddLong(l, VEKPNG_TAG_COMPRESSION_LEVEL, 6);
             const int32_t values[2] = {6, 6};
             VektTagSetValues(Tag(l, VEKPNG_TAG_COMPRESSION_LEVEL), 0, VEKT_LONG, 2, values);
         },
         VEK_E_UNSUPPORTED, true},
        {"filter as text",
         [](VektTagList l) {
             VektTagListAdd(l, VektTagCreate(VEKPNG_TAG_ROW_FILTER, VEKT_ASCII, 0));
             // The text reads as a filter number that would be allowed, so the refusal comes from
             // the tag's type.
             VektTagSetText(Tag(l, VEKPNG_TAG_ROW_FILTER), "4");
         },
         VEK_E_UNSUPPORTED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PageDoc doc;
        ASSERT_EQ(doc.CreateNew(), 0);
        ASSERT_EQ(doc.OpenPage(1), 0);
        FillWriteTags(doc.Tags(), WriteFormat());
        c.spoil(doc.Tags());
        const Bytes row(6, 1);
        // The tags are examined by the first write, so a bad header shows up here and not when the
        // page is opened.
        EXPECT_EQ(VekPngPageWrite(doc.page, row.data(), 6), -1);
        EXPECT_EQ(doc.LastError(), c.code);
        // The page stays failed: a second write is refused too, and the close below still reports
        // the code of the first failure.
        EXPECT_EQ(VekPngPageWrite(doc.page, row.data(), 6), -1);
        EXPECT_EQ(doc.ClosePage(), -1);
        EXPECT_EQ(doc.LastError(), c.code);
        // No IDAT header was left to be completed.
        EXPECT_EQ(FindChunk(doc.Stream(), "IDAT").data, std::string::npos);
        if (c.nothingWritten) {
            EXPECT_TRUE(doc.Stream().empty());
        }
        // A failed page does not count as a page of the document.
        EXPECT_EQ(VekPngDocPageCount(doc.instance), 0);
    }
}

// The image takes exactly ImageLength rows. Bytes beyond them are refused
// with -1 and -4522, none of them is written, and the page stays good: its
// close gives the complete file. A close with rows missing still finishes
// the file (IDAT closed, IEND written) with IHDR's height rewritten to the
// complete rows it holds (at least one: a first row cut short is completed
// with zeros), so that any reader takes it as it is, and fails with -1 and
// -4522.
TEST(PageWrite, TheImageTakesImageLengthRows) {
    // A row is 24 bytes, so the image of 8 rows takes 192 and the data below, 288 bytes, is enough
    // for 12 rows.
    constexpr size_t kRow = 8 * 3;  // 8 pixels of RGB
    TestRandom random(5);
    const Bytes data = random.Bytes(12 * kRow);
    const size_t all = data.size();
    const struct {
        const char* what;
        int32_t height;
        size_t bytes;  // given in calls of `piece` bytes
        // `all` is more than or as much as any case gives, so it stands for a single call with
        // everything.
        size_t piece;
        int32_t close;
        // Only complete rows count: 10 bytes short of 8 rows is 182 bytes, which is 7 rows of 24
        // and 14 bytes that are dropped. The exception is a first row cut short, which counts as
        // 1.
        uint32_t rowsInFile;
    } cases[] = {
        {"exactly", 8, 8 * kRow, all, 0, 8},
        {"exactly, 5 bytes a call", 8, 8 * kRow, 5, 0, 8},
        {"10 bytes short", 8, 8 * kRow - 10, all, -1, 7},
        {"3 of 5 rows", 5, 3 * kRow, all, -1, 3},
        {"12 rows' worth at once", 8, 12 * kRow, all, 0, 8},
        {"12 rows' worth, 7 bytes a call", 8, 12 * kRow, 7, 0, 8},
        {"only the header", 8, 0, all, -1, 1},
        {"10 bytes of the first row", 8, 10, all, -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PageDoc doc;
        ASSERT_EQ(doc.CreateNew(), 0);
        ASSERT_EQ(doc.OpenPage(1), 0);
        WriteFormat f;
        f.width = 8;
        f.height = c.height;
        f.samples = 3;
        f.photometric = 2;
        FillWriteTags(doc.Tags(), f);
        const size_t image = size_t(c.height) * kRow;
        size_t at = 0;
        // Tests the condition at the end so that the case of 0 bytes still makes one call, the one
        // that writes the header.
        do {
            const size_t n = std::min(c.piece, c.bytes - at);
            // Cleared before each call so that the code checked below belongs to that call and not
            // to an earlier refusal.
            doc.instance->lastError = 0;
            const int32_t rc = VekPngPageWrite(doc.page, data.data() + at, int32_t(n));
            at += n;
            // A call that crosses the end fails, yet its part inside the image is kept. With 7
            // bytes a call, the 28th covers bytes 189 to 195: the first three complete row 8 and
            // the other four are refused.
            if (at > image) {
                EXPECT_EQ(rc, -1) << "call ending at " << at;
                EXPECT_EQ(doc.LastError(), VEK_E_NO_MORE_DATA);
            } else {
                EXPECT_GE(rc, 0) << "call ending at " << at;
            }
        } while (at < c.bytes);
        // Refused bytes have left their code behind, and a good close is expected to show 0.
        doc.instance->lastError = 0;
        EXPECT_EQ(doc.ClosePage(), c.close);
        EXPECT_EQ(doc.LastError(), c.close == 0 ? 0 : VEK_E_NO_MORE_DATA);

        const Bytes file = doc.Stream();
        EXPECT_EQ(ChunkTypes(file), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
        ExpectSoundIdat(file);
        const ChunkAt ihdr = FindChunk(file, "IHDR");
        ASSERT_EQ(ihdr.length, 13u);
        // The height follows the 4-byte width in the IHDR data.
        EXPECT_EQ(Get32(file, ihdr.data + 4), c.rowsInFile);
        // A rewritten height needs a new CRC as well. It covers 17 bytes, the type and the 13
        // bytes of data, and stands right after them.
        EXPECT_EQ(Get32(file, ihdr.data + 13), vek::PngCrc(&file[ihdr.data - 4], 17));
        // With 10 bytes given and 1 row in the file, this takes the 10 bytes and the resize below
        // adds 14 zeros. With 182 bytes and 7 rows it stops at 168.
        Bytes expected(data.begin(), data.begin() + long(std::min(c.bytes, size_t(c.rowsInFile) * kRow)));
        expected.resize(size_t(c.rowsInFile) * kRow, 0);
        ASSERT_EQ(doc.OpenPage(0), 0);
        EXPECT_EQ(LongValue(doc.Tags(), VEKT_IMAGE_LENGTH), int32_t(c.rowsInFile));
        int32_t code = 0;
        EXPECT_EQ(doc.ReadAll(1000, &code), expected);
        // Running out of data is how a complete read ends, so this code is expected here too.
        EXPECT_EQ(code, VEK_E_NO_MORE_DATA);
    }
}

// Since the header goes out with the first write, a page closed without one leaves the stream
// empty. The close fails, and there is no page 0 to open afterwards.
TEST(PageWrite, CloseBeforeAnyWriteWritesNothing) {
    PageDoc doc;
    ASSERT_EQ(doc.CreateNew(), 0);
    ASSERT_EQ(doc.OpenPage(1), 0);
    FillWriteTags(doc.Tags(), WriteFormat());
    EXPECT_EQ(doc.ClosePage(), -1);
    EXPECT_EQ(doc.LastError(), VEK_E_NO_MORE_DATA);
    EXPECT_TRUE(doc.Stream().empty());
    EXPECT_EQ(VekPngDocPageCount(doc.instance), 0);
    EXPECT_EQ(doc.OpenPage(0), VEK_E_PAGE_RANGE);
}

// A reset of a page being written succeeds but does not begin the image again: the row given
// before it and the row given after it together make up the 3 x 2 picture.
TEST(PageWrite, ResetOfAWritePageKeepsWhatWasCompressed) {
    PageDoc doc;
    ASSERT_EQ(doc.CreateNew(), 0);
    ASSERT_EQ(doc.OpenPage(1), 0);
    FillWriteTags(doc.Tags(), WriteFormat());
    EXPECT_GE(VekPngPageWrite(doc.page, Bytes{1, 2, 3}.data(), 3), 0);
    EXPECT_EQ(VekPngPageReset(doc.page), 0);
    EXPECT_GE(VekPngPageWrite(doc.page, Bytes{4, 5, 6}.data(), 3), 0);
    EXPECT_EQ(doc.ClosePage(), 0);
    ExpectSoundIdat(doc.Stream());
    ASSERT_EQ(doc.OpenPage(0), 0);
    EXPECT_EQ(doc.ReadAll(), Bytes({1, 2, 3, 4, 5, 6}));
}

// Opening a second page for writing clears the document's header flag, so
// the first page's next write starts the image again. It must start with a
// fresh row sized by the tags as they are now: the bytes of the old partial
// row are dropped, and neither the old buffers nor a row position beyond the
// new row survive (the old ones leaked and overran the new row buffer).
TEST(PageWrite, APageStartedAgainBeginsAFreshRow) {
    PageDoc doc;
    ASSERT_EQ(doc.CreateNew(), 0);
    ASSERT_EQ(doc.OpenPage(1), 0);
    // Kept here because opening the second page replaces doc.page.
    PngPage* first = doc.page;
    FillWriteTags(VekPngPageTags(first), WriteFormat());  // 3 x 2 gray
    // Two of the three bytes of a row, so the page is left with a partial row.
    EXPECT_EQ(VekPngPageWrite(first, Bytes{1, 2}.data(), 2), 0);

    ASSERT_EQ(doc.OpenPage(1), 0);
    PngPage* second = doc.page;
    // From here a row is 1 byte and the height is still 2, so the bytes 7 and 8 are the whole
    // image.
    SetLong(VekPngPageTags(first), VEKT_IMAGE_WIDTH, 1);
    EXPECT_GE(VekPngPageWrite(first, Bytes{7}.data(), 1), 0);
    EXPECT_GE(VekPngPageWrite(first, Bytes{8}.data(), 1), 0);
    EXPECT_EQ(VekPngPageClose(first), 0);
    // The second page never wrote: its close leaves the file alone.
    doc.page = second;
    EXPECT_EQ(doc.ClosePage(), -1);

    ASSERT_EQ(doc.OpenPage(0), 0);
    EXPECT_EQ(LongValue(doc.Tags(), VEKT_IMAGE_WIDTH), 1);
    EXPECT_EQ(doc.ReadAll(), Bytes({7, 8}));
}

// Calls with bad arguments return their code directly, leave the last error at 0 and do not reach
// the page. Writing to a page opened for reading is different: it returns -1 and sets the last
// error, and the page can still be read.
TEST(PageWrite, BadCallsAreRefused) {
    PageDoc doc;
    ASSERT_EQ(doc.CreateNew(), 0);
    ASSERT_EQ(doc.OpenPage(1), 0);
    FillWriteTags(doc.Tags(), WriteFormat());
    EXPECT_EQ(VekPngPageWrite(doc.page, Bytes(6).data(), -1), VEK_E_INVALID_PARAM);
    EXPECT_EQ(VekPngPageWrite(doc.page, nullptr, 6), VEK_E_INVALID_PARAM);
    EXPECT_EQ(doc.LastError(), 0);

    PageDoc reader;
    ASSERT_EQ(reader.OpenExisting(SimplePng(1, 1, 8, 0, Unfiltered({{1}}))), 0);
    ASSERT_EQ(reader.OpenPage(0), 0);
    EXPECT_EQ(VekPngPageWrite(reader.page, Bytes(1).data(), 1), -1);
    EXPECT_EQ(reader.LastError(), VEK_E_UNSUPPORTED);
    EXPECT_EQ(reader.ReadAll(), Bytes({1}));
}

// Every write the writing of a small file makes, failed in turn: the failure
// is reported (never a close of 0), the page never counts as written, and
// nothing leaks or crashes.
TEST(PageWrite, AFailedWriteAtAnyPointIsReported) {
    // A 4-bit palette image with a resolution, so that the PLTE and pHYs writes are among those
    // that fail. A row is 2 bytes, and the 6 bytes go in as calls of 4 and 2.
    WriteFormat f;
    f.width = 4;
    f.height = 3;
    f.photometric = 3;
    f.bits = 4;
    f.colorMap.assign(48, 0xFFFF);
    f.resolution = true;
    const Bytes rows(6, 0x12);

    PageDoc clean;
    WriteImage(clean, f, rows, 4);
    // The run without faults tells how many stream writes there are, those of the close included.
    // The runs below must use the same tags, rows and piece size, or the n-th write would not be
    // the same one.
    const int32_t writes = vekhost::MemoryStreamStatsOf(clean.name).writes;
    // Guards the loop below: with a count of 0 it would test nothing and still pass.
    ASSERT_GT(writes, 20);

    for (int32_t n = 1; n <= writes; ++n) {
        SCOPED_TRACE(n);
        PageDoc doc;
        vekhost::MemoryFaults faults;
        // Only the n-th write of the stream fails. The code given here is not what the host sees:
        // the page reports VEK_E_PNG_WRITE.
        faults.write.at = n;
        faults.write.code = VEK_E_DISK_FULL;
        ASSERT_EQ(doc.CreateNew(faults), 0);
        ASSERT_EQ(doc.OpenPage(1), 0);
        FillWriteTags(doc.Tags(), f);
        bool failed = false;
        for (size_t at = 0; at < rows.size(); at += 4) {
            const int32_t rc = VekPngPageWrite(doc.page, rows.data() + at, int32_t(std::min<size_t>(4, rows.size() - at)));
            if (failed) {
                // After the first failure the later calls must fail as well, even though the
                // stream itself would take their bytes.
                EXPECT_EQ(rc, -1);
            } else if (rc < 0) {
                failed = true;
                // The code may come back as the result itself or as -1 with the last error set,
                // depending on which write failed; both count as reported.
                EXPECT_TRUE(rc == VEK_E_PNG_WRITE || (rc == -1 && doc.LastError() == VEK_E_PNG_WRITE)) << rc;
            }
        }
        const int32_t closed = doc.ClosePage();
        if (failed) {
            EXPECT_EQ(closed, -1);
            EXPECT_EQ(doc.LastError(), VEK_E_PNG_WRITE);
        } else {
            // No row write failed, so the fault falls in one of the writes made by the close,
            // which has to report it itself.
            EXPECT_TRUE(closed == VEK_E_PNG_WRITE || (closed == -1 && doc.LastError() == VEK_E_PNG_WRITE)) << closed;
        }
        EXPECT_EQ(VekPngDocPageCount(doc.instance), 0);
        EXPECT_EQ(doc.OpenPage(0), VEK_E_PAGE_RANGE);
    }
}

}  // namespace
