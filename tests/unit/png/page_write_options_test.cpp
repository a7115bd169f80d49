// The write options a host adds to a page opened for writing: the
// compression level and the row filter. Without them every byte stays as it
// was; with them the rows carry the filters asked for (or chosen row by
// row) and still read back; a bad option fails the first write before
// anything is written.
#include "page_fixture.h"
#include "page_filter_support.h"
#include <array>
#include <set>

using namespace pagetest;

namespace {

Bytes IdatData(const Bytes& file) {
    const ChunkAt c = FindChunk(file, "IDAT");
    if (c.data == std::string::npos || c.data + c.length > file.size()) return {};
    return Bytes(file.begin() + long(c.data), file.begin() + long(c.data + c.length));
}

void AddLong(VektTagList list, int32_t id, int32_t value) {
    ASSERT_EQ(VektTagListAdd(list, VektTagCreate(id, VEKT_LONG, 0)), 0);
    ASSERT_EQ(VektTagSetValue(VektTagListFind(list, id), value), 0);
}

// -1 leaves the option out.
struct Options {
    int32_t level = -1;
    int32_t filter = -1;
};

Bytes WriteWith(const WriteFormat& f, const Bytes& rows, const Options& o) {
    PageDoc doc;
    EXPECT_EQ(doc.CreateNew(), 0);
    EXPECT_EQ(doc.OpenPage(1), 0);
    if (!doc.page) return {};
    FillWriteTags(doc.Tags(), f);
    if (o.level >= 0) AddLong(doc.Tags(), VEKPNG_TAG_COMPRESSION_LEVEL, o.level);
    if (o.filter >= 0) AddLong(doc.Tags(), VEKPNG_TAG_ROW_FILTER, o.filter);
    // Odd pieces: the filters must see whole rows however the bytes come.
    for (size_t at = 0; at < rows.size(); at += 7)
        EXPECT_GE(VekPngPageWrite(doc.page, rows.data() + at, int32_t(std::min<size_t>(7, rows.size() - at))), 0);
    EXPECT_EQ(doc.ClosePage(), 0);
    const Bytes file = doc.Stream();
    // The driver reads back what it wrote, at the depths it delivers as stored.
    if (f.bits == 1 || f.bits == 4 || f.bits == 8) {
        EXPECT_EQ(doc.OpenPage(0), 0);
        EXPECT_EQ(doc.ReadAll(), rows);
    }
    return file;
}

// A smooth picture with some noise: every filter has something to predict.
Bytes Picture(size_t rowBytes, size_t height, uint32_t seed) {
    TestRandom random(seed);
    Bytes rows(rowBytes * height);
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < rowBytes; ++x) rows[y * rowBytes + x] = uint8_t(x * 3 + y * 5 + random.Byte() % 4);
    return rows;
}

struct Layout {
    const char* name;
    int32_t bits, samples, photometric;
    int32_t distance;  // bytes from a sample to the same sample of the pixel before
};
const Layout kLayouts[] = {
    {"gray8", 8, 1, 1, 1}, {"gray16", 16, 1, 1, 2}, {"rgb8", 8, 3, 2, 3}, {"rgb16", 16, 3, 2, 6}, {"gray1", 1, 1, 1, 1},
};

WriteFormat FormatOf(const Layout& l, int32_t width, int32_t height) {
    WriteFormat f;
    f.width = width;
    f.height = height;
    f.bits = l.bits;
    f.samples = l.samples;
    f.photometric = l.photometric;
    return f;
}

size_t RowBytesOf(const Layout& l, int32_t width) { return (size_t(width) * l.bits * l.samples + 7) / 8; }

TEST(PageWriteOptions, WithoutOptionsOrWithFilterNoneTheBytesAreTheDefaultOnes) {
    const Layout& l = kLayouts[2];
    const WriteFormat f = FormatOf(l, 21, 9);
    const Bytes rows = Picture(RowBytesOf(l, 21), 9, 1);
    const Bytes plain = WriteWith(f, rows, {});
    // The default rows: each behind filter byte 0.
    std::vector<Bytes> split;
    for (size_t y = 0; y < 9; ++y) split.emplace_back(rows.begin() + long(y * 63), rows.begin() + long(y * 63 + 63));
    EXPECT_EQ(InflateAll(IdatData(plain)), Unfiltered(split));
    EXPECT_EQ(WriteWith(f, rows, {-1, VEKPNG_FILTER_NONE}), plain);

    // An option tag the host added but left empty counts as absent.
    PageDoc doc;
    ASSERT_EQ(doc.CreateNew(), 0);
    ASSERT_EQ(doc.OpenPage(1), 0);
    FillWriteTags(doc.Tags(), f);
    for (int32_t id : {VEKPNG_TAG_COMPRESSION_LEVEL, VEKPNG_TAG_ROW_FILTER})
        ASSERT_EQ(VektTagListAdd(doc.Tags(), VektTagCreate(id, VEKT_LONG, 0)), 0);
    EXPECT_GE(VekPngPageWrite(doc.page, rows.data(), int32_t(rows.size())), 0);
    EXPECT_EQ(doc.ClosePage(), 0);
    EXPECT_EQ(doc.Stream(), plain);
}

// A filter type asked for is what every row carries, with the default
// compressor or at a level, for every layout (packed samples too).
TEST(PageWriteOptions, AFilterTypeFiltersEveryRowSo) {
    for (const Layout& l : kLayouts)
        for (int32_t type = 0; type <= 4; ++type)
            for (int32_t level : {-1, 0, 6}) {
                SCOPED_TRACE(testing::Message() << l.name << " filter " << type << " level " << level);
                const size_t rowBytes = RowBytesOf(l, 13);
                const Bytes rows = Picture(rowBytes, 6, uint32_t(type + 10));
                const Bytes file = WriteWith(FormatOf(l, 13, 6), rows, {level, type});
                EXPECT_EQ(InflateAll(IdatData(file)), FilterImage(rows, rowBytes, l.distance, [&](size_t) { return type; }));
            }
}

// The row-by-row choice on an image of many colours (more in its first row
// than a palette holds): each row takes the filter with the smallest sum of
// its bytes read as signed, and the rows read back.
TEST(PageWriteOptions, AdaptiveRowsTakeTheFilterOfTheSmallestSignedSum) {
    for (const Layout& l : {kLayouts[0], kLayouts[1], kLayouts[2], kLayouts[3]}) {
        SCOPED_TRACE(l.name);
        const size_t rowBytes = RowBytesOf(l, 300);
        const Bytes rows = Picture(rowBytes, 12, 3);
        const Bytes filtered = InflateAll(IdatData(WriteWith(FormatOf(l, 300, 12), rows, {6, VEKPNG_FILTER_ADAPTIVE})));
        ASSERT_EQ(filtered.size(), (rowBytes + 1) * 12);
        Bytes previous(rowBytes, 0);
        std::set<int> types;
        for (size_t y = 0; y < 12; ++y) {
            const Bytes raw(rows.begin() + long(y * rowBytes), rows.begin() + long((y + 1) * rowBytes));
            const int chosen = filtered[y * (rowBytes + 1)];
            types.insert(chosen);
            auto sum = [&](int type) {
                uint64_t s = 0;
                for (uint8_t v : FilterRow(type, raw, previous, l.distance)) s += v < 128 ? v : 256 - v;
                return s;
            };
            for (int other = 0; other <= 4; ++other) EXPECT_LE(sum(chosen), sum(other)) << "row " << y;
            EXPECT_EQ(Bytes(filtered.begin() + long(y * (rowBytes + 1) + 1), filtered.begin() + long((y + 1) * (rowBytes + 1))),
                      FilterRow(chosen, raw, previous, l.distance));
            previous = raw;
        }
        EXPECT_GT(types.size(), 1u) << "the picture should make the choice vary";
    }
}

// A level alone filters row by row where the rows have whole samples of 8
// bits or more, and leaves palette indices and packed samples unfiltered;
// asking for the row-by-row choice does the same.
TEST(PageWriteOptions, TheRowByRowChoiceLeavesPaletteAndPackedRowsUnfiltered) {
    struct Case {
        Layout layout;
        bool filtered;
    } cases[] = {{kLayouts[0], true}, {kLayouts[2], true}, {kLayouts[4], false},
                 {{"gray4", 4, 1, 1, 1}, false}, {{"palette8", 8, 1, 3, 1}, false}};
    for (const Case& c : cases)
        for (const Options& o : {Options{1, -1}, Options{-1, VEKPNG_FILTER_ADAPTIVE}}) {
            SCOPED_TRACE(testing::Message() << c.layout.name << " level " << o.level << " filter " << o.filter);
            // More pixels than a palette holds: not a few-colour image.
            WriteFormat f = FormatOf(c.layout, 40, 8);
            if (c.layout.photometric == 3) f.colorMap.assign(3 * 256, 0x4000);
            const size_t rowBytes = RowBytesOf(c.layout, 40);
            const Bytes rows = Picture(rowBytes, 8, 5);
            const Bytes filtered = InflateAll(IdatData(WriteWith(f, rows, o)));
            ASSERT_EQ(filtered.size(), (rowBytes + 1) * 8);
            bool anyFilter = false;
            for (size_t y = 0; y < 8; ++y) anyFilter |= filtered[y * (rowBytes + 1)] != 0;
            EXPECT_EQ(anyFilter, c.filtered);
        }
}

// An RGB image of few colours, dithered: its rows repeat exact runs of
// pixels that only unfiltered rows keep, while the signed sums favour
// filters. The row-by-row choice must not lose to filter none on it (it
// came out 1.7 times as large before few-colour images were kept unfiltered).
TEST(PageWriteOptions, AdaptiveDoesNotLoseToNoneOnAFewColourImage) {
    TestRandom random(7);
    std::vector<std::array<uint8_t, 3>> palette(48);
    for (auto& c : palette) c = {random.Byte(), random.Byte(), random.Byte()};
    const int32_t width = 160, height = 64;
    Bytes rows;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // Error-diffusion-like noise over a gradient of palette entries.
            const size_t index = (size_t(x / 8 + y / 4) + random.Next() % 3) % palette.size();
            rows.insert(rows.end(), palette[index].begin(), palette[index].end());
        }
    const WriteFormat f = FormatOf(kLayouts[2], width, height);
    const size_t none = IdatData(WriteWith(f, rows, {6, VEKPNG_FILTER_NONE})).size();
    const size_t adaptive = IdatData(WriteWith(f, rows, {6, VEKPNG_FILTER_ADAPTIVE})).size();
    EXPECT_LE(double(adaptive), 1.02 * double(none)) << adaptive << " against " << none;
}

// Every level with every filter reads back, in the writer's smallest and a
// larger image.
TEST(PageWriteOptions, EveryLevelAndFilterReadsBack) {
    for (int32_t level = 0; level <= 12; ++level)
        for (int32_t filter = 0; filter <= 5; ++filter) {
            SCOPED_TRACE(testing::Message() << "level " << level << " filter " << filter);
            WriteWith(FormatOf(kLayouts[0], 1, 1), {0x5A}, {level, filter});
            WriteWith(FormatOf(kLayouts[2], 50, 20), Picture(150, 20, uint32_t(level)), {level, filter});
        }
}

// An option is read as a LONG through the host library's conversion, as
// every write tag is: a SHORT one gives the same file.
TEST(PageWriteOptions, AShortOptionIsReadAsItsValue) {
    const WriteFormat f = FormatOf(kLayouts[2], 100, 6);
    const Bytes rows = Picture(300, 6, 9);
    const Bytes asLong = WriteWith(f, rows, {9, VEKPNG_FILTER_PAETH});
    PageDoc doc;
    ASSERT_EQ(doc.CreateNew(), 0);
    ASSERT_EQ(doc.OpenPage(1), 0);
    FillWriteTags(doc.Tags(), f);
    const uint16_t values[2] = {9, VEKPNG_FILTER_PAETH};
    for (int k = 0; k < 2; ++k) {
        VektTag tag = VektTagCreate(k == 0 ? VEKPNG_TAG_COMPRESSION_LEVEL : VEKPNG_TAG_ROW_FILTER, VEKT_SHORT, 0);
        ASSERT_EQ(VektTagListAdd(doc.Tags(), tag), 0);
        ASSERT_EQ(VektTagSetValues(tag, 0, VEKT_SHORT, 1, &values[k]), 0);
    }
    EXPECT_GE(VekPngPageWrite(doc.page, rows.data(), int32_t(rows.size())), 0);
    EXPECT_EQ(doc.ClosePage(), 0);
    EXPECT_EQ(doc.Stream(), asLong);
}

// A bad option fails the first write with -1 and VEK_E_UNSUPPORTED before
// anything is written; the page stays failed and its close reports it.
TEST(PageWriteOptions, ABadOptionFailsTheFirstWriteAndWritesNothing) {
    struct Case {
        const char* what;
        int32_t id, type, count;
        int32_t values[2];
    } cases[] = {
        {"level -1", VEKPNG_TAG_COMPRESSION_LEVEL, VEKT_LONG, 1, {-1, 0}},
        {"level 13", VEKPNG_TAG_COMPRESSION_LEVEL, VEKT_LONG, 1, {13, 0}},
        {"filter -1", VEKPNG_TAG_ROW_FILTER, VEKT_LONG, 1, {-1, 0}},
        {"filter 6", VEKPNG_TAG_ROW_FILTER, VEKT_LONG, 1, {6, 0}},
        {"two levels", VEKPNG_TAG_COMPRESSION_LEVEL, VEKT_LONG, 2, {6, 6}},
        {"filter as text", VEKPNG_TAG_ROW_FILTER, VEKT_ASCII, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PageDoc doc;
        ASSERT_EQ(doc.CreateNew(), 0);
        ASSERT_EQ(doc.OpenPage(1), 0);
        FillWriteTags(doc.Tags(), WriteFormat());
        VektTag tag = VektTagCreate(c.id, c.type, 0);
        ASSERT_EQ(VektTagListAdd(doc.Tags(), tag), 0);
        if (c.type == VEKT_ASCII) {
            ASSERT_EQ(VektTagSetText(tag, "4"), 0);
        } else {
            ASSERT_EQ(VektTagSetValues(tag, 0, c.type, c.count, c.values), 0);
        }
        EXPECT_EQ(VekPngPageWrite(doc.page, Bytes(6, 1).data(), 6), -1);
        EXPECT_EQ(doc.LastError(), VEK_E_UNSUPPORTED);
        EXPECT_TRUE(doc.Stream().empty());
        EXPECT_EQ(VekPngPageWrite(doc.page, Bytes(6, 1).data(), 6), -1);
        EXPECT_EQ(doc.ClosePage(), -1);
        EXPECT_EQ(doc.LastError(), VEK_E_UNSUPPORTED);
    }
}

}  // namespace
