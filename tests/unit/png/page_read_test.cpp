// Page read: rows out of IDAT data in any split, requests of any size, alpha
// dropping, filters, the end of the image, and streams that stop or fail.
#include "page_fixture.h"
#include "memory/blocks.h"
#include "page_filter_support.h"
#include "unit/zip/inflate_support.h"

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
    // The good first row is the read's; the next read meets the failure.
    EXPECT_EQ(VekPngPageRead(doc.page, buffer, 2), 1);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(VekPngPageRead(doc.page, buffer, 2), -1);
    EXPECT_EQ(doc.LastError(), VEK_E_UNSUPPORTED);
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

// Compressed forms of the same filtered rows: stored blocks, which the
// decoder writes straight out, and fixed-code blocks of literals and of
// copies, which go through its window. `finished`: with the final block and
// the Adler-32; else the stream stops after a block that is not the last.
enum class Coding { Stored, Literals, Copies };
Bytes Compress(const Bytes& filtered, size_t rowBytes, Coding coding, bool finished) {
    using namespace vek::testing_inflate;
    Bytes z;
    if (coding == Coding::Stored) {
        z = ZlibStored(filtered, 3000);
        if (!finished) {
            // The last block's header byte says "not final"; its data and the trailer go.
            const size_t lastBlock = 2 + (filtered.size() - 1) / 3000 * 3005;
            z[lastBlock] = 0;
            z.resize(z.size() - 4);
        }
        return z;
    }
    BitWriter w;
    PutZlibHeader(w);
    w.Put(finished ? 1 : 0, 1);
    w.Put(1, 2);
    const size_t line = rowBytes + 1;
    for (size_t at = 0; at < filtered.size(); at += line) {
        // Rows after the first as copies of the row above (whose filtered
        // bytes are the same: every row of these images is alike).
        if (coding == Coding::Copies && at >= line && filtered.size() - at >= line)
            PutMatch(w, FixedLiteralCode(), FixedDistanceCode(), int(line), int(line));
        else
            for (size_t k = at; k < std::min(filtered.size(), at + line); k++) FixedLiteralCode().Put(w, filtered[k]);
    }
    FixedLiteralCode().Put(w, 256);
    z = w.Finish();
    if (finished) Put32(z, Adler32(filtered));
    return z;
}

// 100 x 200 gray, every row the same ramp behind filter byte 0. Its bytes
// are all below 144, which fixed codes give 8 bits each.
constexpr uint32_t kWide = 100, kTall = 200;
Bytes RampRows(size_t rows) {
    Bytes raw;
    for (size_t r = 0; r < rows; r++)
        for (uint32_t x = 0; x < kWide; x++) raw.push_back(uint8_t(x + 7));
    return raw;
}
Bytes Filtered(const Bytes& raw) {
    Bytes out;
    for (size_t at = 0; at < raw.size(); at += kWide) {
        out.push_back(0);
        out.insert(out.end(), raw.begin() + long(at), raw.begin() + long(at + kWide));
    }
    return out;
}

// The data ends early, or what follows it cannot be read: every row that
// decoded is delivered, whatever the size of the reads, the read that meets
// the end keeps what it delivered, and only then do reads fail, with the
// code of what ended the data.
TEST(PageRead, EveryRowThatDecodedIsDeliveredWhateverTheReadSize) {
    const Bytes rows199 = Filtered(RampRows(199));
    const Bytes ihdr = IhdrData(kWide, kTall, 8, 0);
    auto withTail = [&](const Bytes& zlib, const Bytes& tail) {
        Bytes f = Signature();
        Append(f, Chunk("IHDR", ihdr));
        Append(f, Chunk("IDAT", zlib));
        Append(f, tail);
        return f;
    };
    const Bytes iend = Chunk("IEND", {});
    Bytes badChunk = Chunk("IDAT", {}, 0x80000000u);
    badChunk.resize(8);
    struct Case {
        const char* what;
        Bytes file;
        int32_t code;
    };
    std::vector<Case> cases;
    for (Coding coding : {Coding::Stored, Coding::Literals, Coding::Copies}) {
        const Bytes open = Compress(rows199, kWide, coding, false);
        cases.push_back({"no last block", withTail(open, iend), VEK_E_NO_MORE_DATA});
        cases.push_back({"no last block, a malformed chunk after", withTail(open, badChunk), VEK_E_UNSUPPORTED});
        Bytes plus = Filtered(RampRows(200));
        plus.resize(plus.size() - 40);  // the last row cut short
        cases.push_back({"cut inside the last row", withTail(Compress(plus, kWide, coding, false), iend),
                         VEK_E_NO_MORE_DATA});
    }
    // Literals, then a symbol that is no code: the decoder's own failure.
    Bytes badSymbol = Compress(rows199, kWide, Coding::Literals, false);
    badSymbol.back() = 0xFF;
    badSymbol.insert(badSymbol.end(), {0xFF, 0xFF, 0xFF});
    cases.push_back({"a bad code after 199 rows", withTail(badSymbol, iend), VEK_E_GENERAL});
    const Bytes expected = RampRows(199);
    for (size_t i = 0; i < cases.size(); i++) {
        const Case& c = cases[i];
        for (uint32_t piece : {1u, 100u, 1000u, 8192u, 20000u, 1u << 20}) {
            SCOPED_TRACE(testing::Message() << "case " << i << ", " << c.what << ", reads of " << piece);
            PageDoc doc;
            ASSERT_EQ(doc.OpenExisting(c.file), 0);
            ASSERT_EQ(doc.OpenPage(), 0);
            int32_t code = 0;
            const Bytes got = doc.ReadAll(piece, &code, 100000);
            EXPECT_EQ(got.size(), expected.size());
            EXPECT_TRUE(got == expected);
            EXPECT_EQ(code, c.code);
            // The failure stays.
            uint8_t byte = 0;
            EXPECT_EQ(VekPngPageRead(doc.page, &byte, 1), -1);
            EXPECT_EQ(doc.LastError(), c.code);
        }
    }
}

// The next chunk header is looked at only when the decoder wants more
// input: after a complete stream, and after ImageLength rows, whatever
// follows does not matter; while rows are missing, a malformed header fails
// the read once the rows that did decode are out. A chunk between IDAT
// chunks is walked over 12 bytes at a time, which finds the next IDAT only
// when the chunk's length is a multiple of 12.
TEST(PageRead, WhatFollowsTheImageDataMattersOnlyWhileRowsAreMissing) {
    const Bytes raw = RampRows(kTall);
    const Bytes whole = Compress(Filtered(raw), kWide, Coding::Literals, true);
    const Bytes ihdr = Chunk("IHDR", IhdrData(kWide, kTall, 8, 0));
    const size_t half = whole.size() / 2;
    const Bytes first(whole.begin(), whole.begin() + long(half));
    const Bytes second(whole.begin() + long(half), whole.end());
    auto file = [&](const std::vector<Bytes>& chunks) {
        Bytes f = Signature();
        Append(f, ihdr);
        for (const Bytes& c : chunks) Append(f, c);
        return f;
    };
    auto header = [](uint32_t length) {
        Bytes h = Chunk("IDAT", {}, length);
        h.resize(8);
        return h;
    };
    // The rows whole in the first part: 8-bit literals after the 2-byte
    // zlib header and the 3-bit block header.
    const size_t firstRows = (half - 3) / (kWide + 1);
    const struct {
        const char* what;
        Bytes file;
        size_t rows;
        int32_t code;
    } cases[] = {
        {"IDAT length 2^31 after the complete stream", file({Chunk("IDAT", whole), header(0x80000000u)}), kTall,
         VEK_E_NO_MORE_DATA},
        {"junk after the complete stream", file({Chunk("IDAT", whole), Bytes(30, 0xEE)}), kTall, VEK_E_NO_MORE_DATA},
        {"second IDAT of length 2^31", file({Chunk("IDAT", first), header(0x80000000u), second}), firstRows,
         VEK_E_UNSUPPORTED},
        {"second IDAT of length 2^32 - 1", file({Chunk("IDAT", first), header(0xFFFFFFFFu), second}), firstRows,
         VEK_E_UNSUPPORTED},
        {"IDAT, tEXt of 24 bytes, IDAT",
         file({Chunk("IDAT", first), Chunk("tEXt", Bytes(24, 'x')), Chunk("IDAT", second), Chunk("IEND", {})}), kTall,
         VEK_E_NO_MORE_DATA},
        {"IDAT, tEXt of 25 bytes, IDAT",
         file({Chunk("IDAT", first), Chunk("tEXt", Bytes(25, 'x')), Chunk("IDAT", second), Chunk("IEND", {})}),
         firstRows, VEK_E_NO_MORE_DATA},
    };
    for (const auto& c : cases) {
        for (uint32_t piece : {100u, 1u << 20}) {
            SCOPED_TRACE(testing::Message() << c.what << ", reads of " << piece);
            PageDoc doc;
            ASSERT_EQ(doc.OpenExisting(c.file), 0);
            ASSERT_EQ(doc.OpenPage(), 0);
            int32_t code = 0;
            const Bytes got = doc.ReadAll(piece, &code, 100000);
            EXPECT_EQ(got.size(), c.rows * kWide);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), raw.begin()));
            EXPECT_EQ(code, c.code);
        }
    }
}

// Checksums are looked at only when the document asks for it: a damaged
// CRC or Adler-32 then fails page open (chunks before the image data) or a
// read (IDAT chunks, the zlib stream), and the rows still in hand stay back,
// so a host never has the whole image from a file that fails the check.
// Without the flag every one of these files reads as the intact one.
TEST(PageRead, ChecksumsAreVerifiedOnlyWhenAsked) {
    const Bytes raw = RampRows(kTall);
    const Bytes zlib = Compress(Filtered(raw), kWide, Coding::Literals, true);
    const Bytes plte = Chunk("PLTE", Bytes{1, 2, 3});
    const Bytes phys = Chunk("pHYs", PhysData(2835, 2835, 1));
    const Bytes text = Chunk("tEXt", Bytes(5000, 't'));
    // IHDR, PLTE, pHYs, tEXt, three IDAT chunks, IEND.
    const Bytes intact = MakePng(IhdrData(kWide, kTall, 8, 0), {plte, phys, text}, zlib, zlib.size() / 3 + 1);
    auto spoilCrc = [&](const char* type, int nth) {
        Bytes f = intact;
        const ChunkAt at = FindChunk(f, type, nth);
        f[at.data + at.length + 3] ^= 0x01;
        return f;
    };
    Bytes badAdler = intact;
    {
        // The trailer's last byte, and the chunk's CRC made right again.
        const ChunkAt at = FindChunk(badAdler, "IDAT", 2);
        badAdler[at.data + at.length - 1] ^= 0x01;
        const uint32_t crc = vek::PngCrc(&badAdler[at.data - 4], at.length + 4);
        for (int k = 0; k < 4; k++) badAdler[at.data + at.length + size_t(k)] = uint8_t(crc >> (24 - 8 * k));
    }
    Bytes noTrailer = zlib;
    noTrailer.resize(zlib.size() - 4);
    const Bytes oneRowMore = Compress(Filtered(RampRows(kTall + 1)), kWide, Coding::Literals, true);
    const struct {
        const char* what;
        Bytes file;
        int32_t openCode;  // with the check
        int32_t readCode;
        bool everyRow;     // the checked read still delivers every row
    } cases[] = {
        {"intact", intact, 0, VEK_E_NO_MORE_DATA, true},
        {"IHDR", spoilCrc("IHDR", 0), VEK_E_CHECKSUM, 0, false},
        {"PLTE", spoilCrc("PLTE", 0), VEK_E_CHECKSUM, 0, false},
        {"pHYs", spoilCrc("pHYs", 0), VEK_E_CHECKSUM, 0, false},
        {"a chunk passed over", spoilCrc("tEXt", 0), VEK_E_CHECKSUM, 0, false},
        {"first IDAT", spoilCrc("IDAT", 0), 0, VEK_E_CHECKSUM, false},
        {"last IDAT", spoilCrc("IDAT", 2), 0, VEK_E_CHECKSUM, false},
        {"Adler-32", badAdler, 0, VEK_E_CHECKSUM, false},
        // The stream cannot be checked to its end: the last row stays back.
        {"no Adler-32", MakePng(IhdrData(kWide, kTall, 8, 0), {}, noTrailer), 0, VEK_E_NO_MORE_DATA, false},
        {"a row more than ImageLength", MakePng(IhdrData(kWide, kTall, 8, 0), {}, oneRowMore), 0,
         VEK_E_NO_MORE_DATA, true},
        {"IEND (after the image: not the page's)", spoilCrc("IEND", 0), 0, VEK_E_NO_MORE_DATA, true},
    };
    for (const auto& c : cases) {
        for (bool verify : {false, true}) {
            for (uint32_t piece : {100u, 1u << 20}) {
                SCOPED_TRACE(testing::Message() << c.what << (verify ? ", verified" : "") << ", reads of " << piece);
                PageDoc doc;
                ASSERT_EQ(doc.OpenExisting(c.file, {}, verify ? VEKPNG_OPEN_VERIFY : 0), 0);
                const int32_t open = doc.OpenPage();
                EXPECT_EQ(open, verify ? c.openCode : 0);
                if (open != 0) continue;
                int32_t code = 0;
                const Bytes got = doc.ReadAll(piece, &code, 100000);
                EXPECT_EQ(code, verify ? c.readCode : VEK_E_NO_MORE_DATA);
                if (!verify || c.everyRow) {
                    EXPECT_TRUE(got == raw);
                } else {
                    EXPECT_LT(got.size(), raw.size());
                    EXPECT_TRUE(std::equal(got.begin(), got.end(), raw.begin()));
                }
            }
        }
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

// The decoder starts again as it stands: a reset needs no memory, so it
// succeeds also when none is to be had.
TEST(PageRead, ResetStartsTheImageAgain) {
    Bytes raw;
    const Bytes file = RandomImage(70, 30, 2, 3, &raw);
    PageDoc doc;
    ASSERT_EQ(doc.OpenExisting(file), 0);
    ASSERT_EQ(doc.OpenPage(), 0);
    // Before anything is read, a reset changes nothing.
    EXPECT_EQ(VekPngPageReset(doc.page), 0);
    Bytes part(1000);
    ASSERT_EQ(VekPngPageRead(doc.page, part.data(), 1000), 1000);
    vek::VekMemFailAfter(0);
    EXPECT_EQ(VekPngPageReset(doc.page), 0);
    EXPECT_EQ(vek::VekMemFailAfter(-1), 0) << "the reset allocated";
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
