// Files whose form the host does not know are read in one it does: 2-bit
// samples as 4-bit, 16-bit samples as 8-bit, interlaced images as ordinary
// rows. The tags describe what is delivered.
#include "page_fixture.h"
#include "page_filter_support.h"

using namespace pagetest;

namespace {

struct Read {
    int32_t open = 0;
    int32_t bits = 0, photometric = 0, samples = 0;
    Bytes rows;
    int32_t end = 0;  // code of the read that failed at the end
};

Read ReadFile(const Bytes& file, uint32_t piece = 1000) {
    Read r;
    PageDoc doc;
    EXPECT_EQ(doc.OpenExisting(file), 0);
    r.open = doc.OpenPage();
    if (r.open != 0) return r;
    r.bits = LongValue(doc.Tags(), VEKT_BITS_PER_SAMPLE);
    r.photometric = LongValue(doc.Tags(), VEKT_PHOTOMETRIC);
    r.samples = LongValue(doc.Tags(), VEKT_SAMPLES_PER_PIXEL);
    r.rows = doc.ReadAll(piece, &r.end, 100000);
    return r;
}

int32_t Channels(uint8_t colorType) {
    return colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
}

// Copies n bits, most significant first within each byte.
void CopyBits(const uint8_t* from, uint64_t fromBit, uint8_t* to, uint64_t toBit, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k, ++fromBit, ++toBit) {
        const uint8_t mask = uint8_t(0x80u >> (toBit & 7));
        if ((from[fromBit >> 3] >> (7 - (fromBit & 7))) & 1u) {
            to[toBit >> 3] = uint8_t(to[toBit >> 3] | mask);
        } else {
            to[toBit >> 3] = uint8_t(to[toBit >> 3] & ~mask);
        }
    }
}

// The filters' byte distance as the reader takes it: the samples of a pixel,
// two bytes each at 16 bits.
int FilterDistance(uint8_t depth, uint8_t colorType) { return Channels(colorType) * (depth == 16 ? 2 : 1); }

// The raw image (rows of rowBytes) as Adam7 pass data, each pass row
// behind a filter chosen in turn, ready for zlib.
Bytes Adam7Filtered(const Bytes& raw, uint32_t width, uint32_t height, uint32_t pixelBits, int distance) {
    static const uint32_t pass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    const size_t rowBytes = (size_t(width) * pixelBits + 7) / 8;
    Bytes out;
    for (const auto& p : pass) {
        const uint32_t pw = width > p[0] ? (width - p[0] + p[2] - 1) / p[2] : 0;
        const uint32_t ph = height > p[1] ? (height - p[1] + p[3] - 1) / p[3] : 0;
        if (pw == 0 || ph == 0) continue;
        const size_t passRowBytes = (size_t(pw) * pixelBits + 7) / 8;
        Bytes passRaw(passRowBytes * ph, 0);
        for (uint32_t y = 0; y < ph; ++y)
            for (uint32_t x = 0; x < pw; ++x)
                CopyBits(raw.data() + (p[1] + y * p[3]) * rowBytes, uint64_t(p[0] + x * p[2]) * pixelBits,
                         passRaw.data() + y * passRowBytes, uint64_t(x) * pixelBits, pixelBits);
        Append(out, FilterImage(passRaw, passRowBytes, distance, [](size_t r) { return int((r + 2) % 5); }));
    }
    return out;
}

// Random samples with the unused bits at the end of each row clear.
Bytes RandomRaw(uint32_t width, uint32_t height, uint32_t pixelBits, uint32_t seed) {
    TestRandom random(seed);
    const size_t rowBytes = (size_t(width) * pixelBits + 7) / 8;
    Bytes raw = random.Bytes(rowBytes * height);
    const uint32_t spare = uint32_t(rowBytes * 8 - size_t(width) * pixelBits);
    if (spare)
        for (uint32_t y = 0; y < height; ++y) raw[(y + 1) * rowBytes - 1] &= uint8_t(0xFF << spare);
    return raw;
}

TEST(PageDepth, TwoBitSamplesBecomeFourBit) {
    // Samples 0 1 2 3 3 2 1: gray scaled exactly, palette indices kept.
    const Bytes row = {0x1B, 0xE4};  // 00 01 10 11 | 11 10 01 (00 spare)
    const Bytes plte = Chunk("PLTE", Bytes{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3});
    struct Case {
        uint8_t colorType;
        std::vector<Bytes> chunks;
        Bytes delivered;
        int32_t photometric;
    } cases[] = {
        {0, {}, {0x05, 0xAF, 0xFA, 0x50}, 1},
        {3, {plte}, {0x01, 0x23, 0x32, 0x10}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.colorType));
        const Read r = ReadFile(SimplePng(7, 2, 2, c.colorType, Unfiltered({row, row}), c.chunks));
        ASSERT_EQ(r.open, 0);
        EXPECT_EQ(r.bits, 4);
        EXPECT_EQ(r.photometric, c.photometric);
        EXPECT_EQ(r.samples, 1);
        Bytes twice = c.delivered;
        Append(twice, c.delivered);
        EXPECT_EQ(r.rows, twice);
        EXPECT_EQ(r.end, VEK_E_NO_MORE_DATA);
    }
}

TEST(PageDepth, SixteenBitSamplesAreRoundedToEightBit) {
    // v * 255 / 65535 to the nearest: 0x0080 is just below one half, 0x0081 above.
    const std::vector<std::pair<uint16_t, uint8_t>> values = {
        {0x0000, 0}, {0x0080, 0}, {0x0081, 1}, {0x8080, 128}, {0x807F, 128}, {0xFF7E, 254}, {0xFF7F, 255}, {0xFFFF, 255}};
    Bytes row, delivered;
    for (const auto& v : values) {
        row.push_back(uint8_t(v.first >> 8));
        row.push_back(uint8_t(v.first));
        delivered.push_back(v.second);
    }
    const Read r = ReadFile(SimplePng(uint32_t(values.size()), 1, 16, 0, Unfiltered({row})));
    ASSERT_EQ(r.open, 0);
    EXPECT_EQ(r.bits, 8);
    EXPECT_EQ(r.rows, delivered);
}

// 16-bit images of every colour type, filtered with whole 16-bit pixels as
// the distance: the same pixels as the 8-bit file of the rounded samples.
TEST(PageDepth, SixteenBitImagesOfEveryColourTypeMatchTheirEightBitTwins) {
    for (uint8_t colorType : {0, 2, 4, 6}) {
        SCOPED_TRACE(int(colorType));
        const uint32_t width = 23, height = 9;
        const int32_t channels = Channels(colorType);
        const Bytes raw16 = RandomRaw(width, height, 16u * uint32_t(channels), 40 + colorType);
        Bytes raw8;
        for (size_t i = 0; i + 1 < raw16.size(); i += 2) {
            const uint32_t v = uint32_t(raw16[i]) << 8 | raw16[i + 1];
            raw8.push_back(uint8_t((v * 255 + 32767) / 65535));
        }
        const size_t rowBytes16 = size_t(width) * 2 * size_t(channels);
        const Bytes file16 = MakePng(IhdrData(width, height, 16, colorType), {},
                                     ZlibStored(FilterImage(raw16, rowBytes16, 2 * channels, [](size_t r) { return int(r % 5); })));
        const Bytes file8 = SimplePng(width, height, 8, colorType, Unfiltered([&] {
                                          std::vector<Bytes> rows;
                                          for (uint32_t y = 0; y < height; ++y)
                                              rows.emplace_back(raw8.begin() + long(y * width * size_t(channels)),
                                                                raw8.begin() + long((y + 1) * width * size_t(channels)));
                                          return rows;
                                      }()));
        for (uint32_t piece : {1u, 7u, 5000u}) {
            const Read sixteen = ReadFile(file16, piece);
            const Read eight = ReadFile(file8, piece);
            ASSERT_EQ(sixteen.open, 0);
            EXPECT_EQ(sixteen.bits, 8);
            EXPECT_EQ(sixteen.samples, eight.samples);
            EXPECT_EQ(sixteen.rows, eight.rows) << piece;
            EXPECT_EQ(sixteen.end, VEK_E_NO_MORE_DATA);
        }
    }
}

// An interlaced file gives exactly the rows of the same image stored
// without interlacing, for every layout, including images too small for
// some passes.
TEST(PageDepth, InterlacedImagesGiveTheRowsOfTheirPlainTwins) {
    struct Layout {
        uint8_t depth, colorType;
    } layouts[] = {{8, 0}, {8, 2}, {1, 0}, {2, 0}, {4, 3}, {2, 3}, {8, 6}, {16, 6}, {16, 0}, {8, 4}, {16, 2},
                   {4, 2}};  // 12-bit pixels: not a valid PNG, but the reader takes 4-bit RGB
    // The largest has more pass data than one 8192-byte output buffer, so
    // that pass rows also arrive split between two fills of it.
    const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {3, 2}, {2, 7}, {8, 8}, {9, 9}, {33, 17}, {131, 29}};
    const Bytes plte = Chunk("PLTE", Bytes(48, 0x20));
    for (const Layout& l : layouts)
        for (const auto& size : sizes) {
            SCOPED_TRACE(testing::Message() << int(l.depth) << "-bit type " << int(l.colorType) << ", " << size.first
                                            << " x " << size.second);
            const uint32_t pixelBits = uint32_t(l.depth) * uint32_t(Channels(l.colorType));
            const Bytes raw = RandomRaw(size.first, size.second, pixelBits, size.first * 31 + l.depth);
            const size_t rowBytes = (size_t(size.first) * pixelBits + 7) / 8;
            const int distance = FilterDistance(l.depth, l.colorType);
            const std::vector<Bytes> chunks = l.colorType == 3 ? std::vector<Bytes>{plte} : std::vector<Bytes>{};
            const Bytes plain = MakePng(IhdrData(size.first, size.second, l.depth, l.colorType), chunks,
                                        ZlibStored(FilterImage(raw, rowBytes, distance, [](size_t r) { return int(r % 5); })));
            const Bytes interlaced = MakePng(IhdrData(size.first, size.second, l.depth, l.colorType, 1), chunks,
                                             ZlibStored(Adam7Filtered(raw, size.first, size.second, pixelBits, distance), 100), 64);
            const Read a = ReadFile(plain);
            for (uint32_t piece : {1u, 13u, 100000u}) {
                const Read b = ReadFile(interlaced, piece);
                ASSERT_EQ(b.open, 0);
                EXPECT_EQ(b.bits, a.bits);
                EXPECT_EQ(b.photometric, a.photometric);
                EXPECT_EQ(b.rows, a.rows) << piece;
                EXPECT_EQ(b.end, VEK_E_NO_MORE_DATA);
            }
        }
}

TEST(PageDepth, InterlacedFailuresAndReset) {
    const uint32_t width = 20, height = 11;
    const Bytes raw = RandomRaw(width, height, 8, 5);
    const Bytes passes = Adam7Filtered(raw, width, height, 8, 1);
    {
        // Passes cut short: no row is complete, so none is delivered.
        const Bytes file = MakePng(IhdrData(width, height, 8, 0, 1), {},
                                   ZlibStored(Bytes(passes.begin(), passes.begin() + long(passes.size() - 5))));
        const Read r = ReadFile(file);
        EXPECT_TRUE(r.rows.empty());
        EXPECT_EQ(r.end, VEK_E_NO_MORE_DATA);
    }
    {
        // A bad filter type in the last pass fails and stays failed; a reset starts again.
        Bytes bad = passes;
        bad[bad.size() - size_t(width) - 1] = 9;
        PageDoc doc;
        ASSERT_EQ(doc.OpenExisting(MakePng(IhdrData(width, height, 8, 0, 1), {}, ZlibStored(bad))), 0);
        ASSERT_EQ(doc.OpenPage(), 0);
        uint8_t buffer[20];
        EXPECT_EQ(VekPngPageRead(doc.page, buffer, 20), -1);
        EXPECT_EQ(doc.LastError(), VEK_E_UNSUPPORTED);
        EXPECT_EQ(VekPngPageRead(doc.page, buffer, 20), -1);
        EXPECT_EQ(VekPngPageReset(doc.page), 0);
        EXPECT_EQ(VekPngPageRead(doc.page, buffer, 20), -1);
        EXPECT_EQ(doc.LastError(), VEK_E_UNSUPPORTED);
    }
    {
        PageDoc doc;
        ASSERT_EQ(doc.OpenExisting(MakePng(IhdrData(width, height, 8, 0, 1), {}, ZlibStored(passes))), 0);
        ASSERT_EQ(doc.OpenPage(), 0);
        Bytes part(50);
        ASSERT_EQ(VekPngPageRead(doc.page, part.data(), 50), 50);
        EXPECT_EQ(VekPngPageReset(doc.page), 0);
        int32_t code = 0;
        EXPECT_EQ(doc.ReadAll(33, &code), raw);
        EXPECT_EQ(code, VEK_E_NO_MORE_DATA);
    }
}

// Every cut of a 2-bit, a 16-bit and an interlaced file fails cleanly, and
// what was delivered is a prefix of the whole image's rows.
TEST(PageDepth, FilesTruncatedAtEveryOffsetFailCleanly) {
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"2-bit gray", MakePng(IhdrData(13, 6, 2, 0), {},
                               ZlibStored(FilterImage(RandomRaw(13, 6, 2, 1), 4, 1, [](size_t r) { return int(r % 5); }), 9),
                               11)},
        {"16-bit RGBA", MakePng(IhdrData(3, 5, 16, 6), {},
                                ZlibStored(FilterImage(RandomRaw(3, 5, 64, 2), 24, 8, [](size_t r) { return int(r % 5); }), 17),
                                23)},
        {"interlaced 16-bit gray",
         MakePng(IhdrData(9, 7, 16, 0, 1), {}, ZlibStored(Adam7Filtered(RandomRaw(9, 7, 16, 3), 9, 7, 16, 2), 19), 13)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Read whole = ReadFile(c.file);
        ASSERT_EQ(whole.open, 0);
        ASSERT_EQ(whole.end, VEK_E_NO_MORE_DATA);
        for (size_t cut = 0; cut < c.file.size(); ++cut) {
            SCOPED_TRACE(cut);
            PageDoc doc;
            if (doc.OpenExisting(Bytes(c.file.begin(), c.file.begin() + long(cut))) != 0) continue;
            const int32_t rc = doc.OpenPage();
            if (rc != 0) {
                EXPECT_TRUE(rc == VEK_E_SHORT_READ || rc == VEK_E_SEEK_FAILED) << rc;
                continue;
            }
            int32_t code = 0;
            const Bytes got = doc.ReadAll(5, &code, 1000);
            EXPECT_TRUE(code == VEK_E_NO_MORE_DATA || code == VEK_E_SHORT_READ) << code;
            ASSERT_LE(got.size(), whole.rows.size());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.rows.begin()));
        }
    }
}

// What the driver writes at 2 and 16 bits it now reads back, converted.
TEST(PageDepth, WrittenTwoAndSixteenBitFilesReadBack) {
    struct Case {
        int32_t bits;
        Bytes rows, delivered;
    } cases[] = {
        {2, {0x1B, 0xE4}, {0x05, 0xAF, 0xFA, 0x50}},
        {16, {0x00, 0x00, 0x80, 0x80, 0xFF, 0xFF, 0x00, 0x81, 0xFF, 0x7E, 0x12, 0x34, 0x56, 0x78},
         {0, 128, 255, 1, 254, 18, 86}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        PageDoc doc;
        WriteFormat format;
        format.width = 7;
        format.height = 1;
        format.bits = c.bits;
        const Bytes file = WriteImage(doc, format, c.rows, 3);
        ASSERT_EQ(doc.OpenPage(0), 0);
        EXPECT_EQ(LongValue(doc.Tags(), VEKT_BITS_PER_SAMPLE), c.bits == 2 ? 4 : 8);
        int32_t code = 0;
        EXPECT_EQ(doc.ReadAll(100, &code), c.delivered);
        EXPECT_EQ(code, VEK_E_NO_MORE_DATA);
    }
}

}  // namespace
