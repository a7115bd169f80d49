// What the host guide tells a host that the entry points alone do not show,
// held to the loaded driver: the tags of a page opened for writing are there
// already, each of its type, to be set and not added; the shortest document
// open and when FileFormat is written back; 16-bit samples big-endian;
// ColorMap values of 16 bits of which the high byte is written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "common/driver_host.h"
#include "common/page_session.h"
#include "tools/cli_runner.h"

namespace {

const vekhost::DriverHost& Driver() {
    static vekhost::DriverHost* driver = [] {
        auto* d = new vekhost::DriverHost;
        std::string error;
        EXPECT_TRUE(vekhost::LoadDriver(*d, &error)) << error;
        return d;
    }();
    return *driver;
}

template <typename Fn>
Fn Call(VekIFSlot slot) {
    return vekhost::Entry<Fn>(Driver(), slot);
}

struct Tag {
    int32_t id, type;
};

// A new instance with FileName set to `name` and the other document tags
// the open needs: the shortest open a host can write. A create takes only
// FileFormat 0x130000; reading passes the value to the stream's open.
PngInstance* Shortest(const std::string& name, int32_t openFlags, int32_t fileFormat = VEKPNG_FORMAT_CODE) {
    PngInstance* instance = nullptr;
    EXPECT_EQ(Call<VekPngNewFn>(VEKIF_NEW)(&instance), 0);
    VektTagList doc = Call<VekPngDocTagsFn>(VEKIF_DOC_TAGS)(instance);
    EXPECT_EQ(VektTagSetText(VektTagListFind(doc, VEKT_FILE_NAME), name.c_str()), 0);
    VektTagSetValue(VektTagListFind(doc, VEKT_OPEN_FLAGS), openFlags);
    for (int32_t id : {VEKT_FILE_FORMAT, VEKT_OPEN_ARGUMENT, VEKT_BASE_URL}) {
        VektTag tag = VektTagCreate(id, VEKT_LONG, 0);
        VektTagSetValue(tag, id == VEKT_FILE_FORMAT ? fileFormat : 0);
        EXPECT_EQ(VektTagListAdd(doc, tag), 0) << id;
    }
    return instance;
}

TEST(HostGuide, VekPngNewMakesTwoDocumentTagsAndTheOpenNeedsThreeMore) {
    const std::string path = clitest::Temp("guide-open.png");
    ASSERT_EQ(vekhost::WritePage(Driver(), path, nullptr, [] {
                  vekhost::PageFormat f;
                  f.width = f.height = 1;
                  f.bitsPerSample = 8;
                  return f;
              }(), std::vector<uint8_t>{7}.data(), 1), 0);
    PngInstance* instance = nullptr;
    ASSERT_EQ(Call<VekPngNewFn>(VEKIF_NEW)(&instance), 0);
    VektTagList doc = Call<VekPngDocTagsFn>(VEKIF_DOC_TAGS)(instance);
    ASSERT_EQ(VektTagListCount(doc), 2);
    int32_t flags = 0, count = -1;
    EXPECT_EQ(VektTagGetCount(VektTagListFind(doc, VEKT_FILE_NAME), &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(VektTagGetValue(VektTagListFind(doc, VEKT_OPEN_FLAGS), &flags), 0);
    EXPECT_EQ(flags, 2);
    VektTagSetText(VektTagListFind(doc, VEKT_FILE_NAME), path.c_str());
    EXPECT_EQ(Call<VekPngInstanceFn>(VEKIF_DOC_OPEN)(instance), VEK_E_MISSING_TAG);
    Call<VekPngInstanceFn>(VEKIF_FREE)(instance);

    // The three added: the file opens (OpenFlags 2 reads well), and the
    // FileFormat added after VekPngNew is not written back.
    instance = Shortest(path, 2, 0);
    EXPECT_EQ(Call<VekPngInstanceFn>(VEKIF_DOC_OPEN)(instance), 0);
    int32_t format = -1;
    VektTagGetValue(VektTagListFind(Call<VekPngDocTagsFn>(VEKIF_DOC_TAGS)(instance), VEKT_FILE_FORMAT), &format);
    EXPECT_EQ(format, 0);
    Call<VekPngInstanceFn>(VEKIF_FREE)(instance);

    // A list of the host's own that holds FileFormat when VekPngNew2 takes it
    // gets 0x130000 back once an existing PNG opens.
    VektTagList own = nullptr;
    ASSERT_EQ(VektTagListCreate(&own), 0);
    for (const Tag t : {Tag{VEKT_FILE_NAME, VEKT_ASCII}, Tag{VEKT_FILE_FORMAT, VEKT_LONG},
                        Tag{VEKT_OPEN_ARGUMENT, VEKT_LONG}, Tag{VEKT_BASE_URL, VEKT_LONG},
                        Tag{VEKT_OPEN_FLAGS, VEKT_LONG}}) {
        VektTag tag = VektTagCreate(t.id, t.type, 0);
        if (t.type == VEKT_LONG) VektTagSetValue(tag, 0);
        ASSERT_EQ(VektTagListAdd(own, tag), 0);
    }
    VektTagSetText(VektTagListFind(own, VEKT_FILE_NAME), path.c_str());
    ASSERT_EQ(Call<VekPngNew2Fn>(VEKIF_NEW2)(&instance, own), 0);
    EXPECT_EQ(Call<VekPngInstanceFn>(VEKIF_DOC_OPEN)(instance), 0);
    VektTagGetValue(VektTagListFind(own, VEKT_FILE_FORMAT), &format);
    EXPECT_EQ(format, VEKPNG_FORMAT_CODE);
    Call<VekPngInstanceFn>(VEKIF_FREE)(instance);
    VektTagListDestroy(own);
    std::remove(path.c_str());
}

// A page opened for writing: a page and its document, closed by the test.
struct WritePage {
    PngInstance* instance = nullptr;
    PngPage* page = nullptr;
    VektTagList tags = nullptr;
    explicit WritePage(const std::string& path) {
        instance = Shortest(path, VEKPNG_OPEN_CREATE | VEKPNG_OPEN_NO_EXISTING);
        EXPECT_EQ(Call<VekPngInstanceFn>(VEKIF_DOC_OPEN)(instance), 0);
        EXPECT_EQ(Call<VekPngPageOpenFn>(VEKIF_PAGE_OPEN)(instance, &page, 1, 1), 0);
        tags = Call<VekPngPageTagsFn>(VEKIF_PAGE_TAGS)(page);
    }
    void Set(int32_t id, int32_t value) { EXPECT_EQ(VektTagSetValue(VektTagListFind(tags, id), value), 0) << id; }
    int32_t Write(const std::vector<uint8_t>& rows) {
        return Call<VekPngPageWriteFn>(VEKIF_PAGE_WRITE)(page, rows.data(), int32_t(rows.size()));
    }
    int32_t Close() {
        const int32_t closed = Call<VekPngPageFn>(VEKIF_PAGE_CLOSE)(page);
        Call<VekPngInstanceFn>(VEKIF_FREE)(instance);
        return closed;
    }
};

TEST(HostGuide, TheTagsOfAPageForWritingAreThereToBeSetNotAdded) {
    const std::string path = clitest::Temp("guide-tags.png");
    WritePage write(path);
    const Tag expected[] = {
        {VEKT_COLOR_MAP_SIZE, VEKT_LONG}, {VEKT_COLOR_MAP, VEKT_SHORT},       {VEKT_PHOTOMETRIC, VEKT_LONG},
        {VEKT_BITS_PER_SAMPLE, VEKT_LONG}, {VEKT_IMAGE_WIDTH, VEKT_LONG},      {VEKT_IMAGE_LENGTH, VEKT_LONG},
        {VEKT_COMPRESSION, VEKT_LONG},     {VEKT_ORIENTATION, VEKT_SHORT},     {VEKT_SAMPLES_PER_PIXEL, VEKT_LONG},
        {VEKT_X_RESOLUTION, VEKT_RATIONAL}, {VEKT_Y_RESOLUTION, VEKT_RATIONAL},
    };
    ASSERT_EQ(VektTagListCount(write.tags), int32_t(std::size(expected)));
    for (size_t i = 0; i < std::size(expected); ++i) {
        VektTag tag = VektTagListGetAt(write.tags, int32_t(i));
        int32_t id = 0, type = 0, count = -1;
        VektTagGetId(tag, &id);
        VektTagGetType(tag, &type);
        VektTagGetCount(tag, &count);
        EXPECT_EQ(id, expected[i].id) << i;
        EXPECT_EQ(type, expected[i].type) << id;
        EXPECT_EQ(count, 0) << id;
    }
    VektTag second = VektTagCreate(VEKT_COLOR_MAP, VEKT_SHORT, 0);
    EXPECT_EQ(VektTagListAdd(write.tags, second), VEKT_E_INVALID) << "a list holds each tag id once";
    VektTagDestroy(second);
    write.Set(VEKT_IMAGE_WIDTH, 1);
    write.Set(VEKT_IMAGE_LENGTH, 1);
    write.Set(VEKT_BITS_PER_SAMPLE, 8);
    write.Set(VEKT_PHOTOMETRIC, 1);
    EXPECT_GE(write.Write({9}), 0);
    EXPECT_EQ(write.Close(), 0);
    std::remove(path.c_str());
}

// The first row's samples as the driver reads the file back.
std::vector<uint8_t> ReadBack(const std::string& path, vekhost::PageFormat& format) {
    vekhost::PageSession session;
    EXPECT_EQ(vekhost::OpenPageForReading(Driver(), path, nullptr, session), 0);
    EXPECT_EQ(vekhost::ReadPageFormat(session, format), 0);
    std::vector<uint8_t> row(size_t(vekhost::RowBytes(format)));
    EXPECT_EQ(vekhost::ReadRows(session, row.data(), uint32_t(row.size())), 0);
    vekhost::CloseSession(session);
    return row;
}

// Rows go into the file as they are: 16-bit samples must be big-endian, so
// an x86 array of uint16_t comes out byte-swapped. (Reading gives 8 bits,
// the 16 rounded.)
TEST(HostGuide, SixteenBitSamplesAreBigEndian) {
    const std::string path = clitest::Temp("guide-16.png");
    const struct {
        std::vector<uint8_t> bytes;
        uint8_t read;
    } cases[] = {
        {{0x12, 0x34}, 0x12},  // 0x1234 big-endian
        {{0x34, 0x12}, 0x34},  // 0x1234 as x86 holds it: read as 0x3412
    };
    for (const auto& c : cases) {
        WritePage write(path);
        write.Set(VEKT_IMAGE_WIDTH, 1);
        write.Set(VEKT_IMAGE_LENGTH, 1);
        write.Set(VEKT_BITS_PER_SAMPLE, 16);
        write.Set(VEKT_PHOTOMETRIC, 1);
        EXPECT_GE(write.Write(c.bytes), 0);
        ASSERT_EQ(write.Close(), 0);
        vekhost::PageFormat format;
        EXPECT_EQ(ReadBack(path, format), std::vector<uint8_t>{c.read});
        EXPECT_EQ(format.bitsPerSample, 8u);
    }
    std::remove(path.c_str());
}

// ColorMap values are 16 bits and the high byte is written: colours of 0 to
// 255 make a black palette, v * 257 (or v << 8) the palette meant.
TEST(HostGuide, ColorMapValuesAreSixteenBitsAndTheHighByteIsWritten) {
    const std::string path = clitest::Temp("guide-palette.png");
    const struct {
        std::vector<uint16_t> map;  // 2 entries: red, red, green, green, blue, blue
        std::vector<uint16_t> read;
    } cases[] = {
        {{200, 255, 100, 50, 0, 255}, {0, 0, 0, 0, 0, 0}},
        {{200 * 257, 255 * 257, 100 * 257, 50 * 257, 0, 255 * 257},
         {200 * 257, 255 * 257, 100 * 257, 50 * 257, 0, 255 * 257}},
        {{200 << 8, 0xFFFF, 100 << 8 | 0xFF, 50 << 8, 0xFF, 0xFF00},
         {200 * 257, 255 * 257, 100 * 257, 50 * 257, 0, 255 * 257}},
    };
    for (const auto& c : cases) {
        WritePage write(path);
        write.Set(VEKT_IMAGE_WIDTH, 2);
        write.Set(VEKT_IMAGE_LENGTH, 1);
        write.Set(VEKT_BITS_PER_SAMPLE, 1);
        write.Set(VEKT_PHOTOMETRIC, 3);
        VektTagSetValues(VektTagListFind(write.tags, VEKT_COLOR_MAP), 0, VEKT_SHORT, 6, c.map.data());
        EXPECT_GE(write.Write({0x40}), 0);
        ASSERT_EQ(write.Close(), 0);
        vekhost::PageFormat format;
        ReadBack(path, format);
        std::vector<uint16_t> read;
        for (size_t k = 0; k < 3; ++k)
            for (const auto& entry : format.palette) read.push_back(entry[k]);
        EXPECT_EQ(format.photometric, 3u);
        EXPECT_EQ(read, c.read);
    }
    std::remove(path.c_str());
}

// A ColorMap that holds fewer than 3 x 2^BitsPerSample values fails the
// first write with the host's -4501; one of 3 x 2^BitsPerSample is whole.
TEST(HostGuide, AColorMapMustHoldEveryEntryOfTheDepth) {
    const std::string path = clitest::Temp("guide-short-map.png");
    WritePage write(path);
    write.Set(VEKT_IMAGE_WIDTH, 2);
    write.Set(VEKT_IMAGE_LENGTH, 1);
    write.Set(VEKT_BITS_PER_SAMPLE, 4);
    write.Set(VEKT_PHOTOMETRIC, 3);
    const std::vector<uint16_t> twoEntries(6, 0x8000);
    VektTagSetValues(VektTagListFind(write.tags, VEKT_COLOR_MAP), 0, VEKT_SHORT, 6, twoEntries.data());
    EXPECT_EQ(write.Write({0x01}), VEK_E_GENERAL);
    EXPECT_EQ(Call<VekPngInstanceFn>(VEKIF_ERROR)(write.instance), VEKT_E_INVALID);
    EXPECT_EQ(write.Close(), VEK_E_GENERAL);
    std::remove(path.c_str());
}

}  // namespace

// Stream names hold at most 259 UTF-16 units (a URL after the base is
// combined with it): a longer one is refused before it reaches a file, the
// network or a module, -4515 for an open and -4508 for a create.
TEST(HostGuide, StreamNamesHoldAtMost259Units) {
    const std::string start = clitest::Temp("");
    const std::string leaf = "x.png";
    const size_t dirUnits = 259 - start.size() - 1 - leaf.size();
    ASSERT_LT(dirUnits, 250u);
    const std::string directory = start + std::string(dirUnits, 'd');
    clitest::MakeDirectory(directory);
    const std::string longest = clitest::Join(directory, leaf);
    ASSERT_EQ(longest.size(), 259u);
    vekhost::PageFormat format;
    format.width = format.height = 1;
    format.bitsPerSample = 8;
    const uint8_t row[1] = {5};
    EXPECT_EQ(vekhost::WritePage(Driver(), longest, nullptr, format, row, 1), 0);
    EXPECT_EQ(ReadBack(longest, format), std::vector<uint8_t>{5});
    std::remove(longest.c_str());

    const std::string tooLong[] = {
        longest + "x",
        "http://127.0.0.1:9/" + std::string(241, 'u'),
        "mem:" + std::string(256, 'm'),
    };
    for (const std::string& name : tooLong) {
        SCOPED_TRACE(name.substr(0, 20));
        ASSERT_EQ(name.size(), 260u);
        vekhost::PageSession session;
        EXPECT_EQ(vekhost::OpenPageForReading(Driver(), name, nullptr, session), VEK_E_OPEN_FAILED);
        EXPECT_EQ(vekhost::WritePage(Driver(), name, nullptr, format, row, 1), VEK_E_CREATE_FAILED);
    }
}

// Stream positions are 32-bit: a document of 2^31 bytes or more does not
// open, since its length cannot be told. (A sparse file: it takes no room.)
TEST(HostGuide, ADocumentOf2GiBDoesNotOpen) {
    const std::string path = clitest::Temp("guide-2gib.png");
    clitest::WriteFile(path, "\x89PNG\r\n\x1A\n");
    std::error_code ec;
    std::filesystem::resize_file(path, uint64_t(1) << 31, ec);
    ASSERT_FALSE(ec) << ec.message();
    vekhost::PageSession session;
    EXPECT_EQ(vekhost::OpenPageForReading(Driver(), path, nullptr, session), VEK_E_SEEK_FAILED);
    std::remove(path.c_str());
}
