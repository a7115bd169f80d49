// Every export of the DLL, the functions of its I/O table and the callback
// it hands the host's format service, called on a stack 4, 8 and 12 bytes
// off the 16-byte alignment GCC keeps: hosts built by other compilers keep
// only the 4 bytes the convention promises. The images decoded take every
// vector unfilter (pixels of 1 to 4 bytes, rows of each filter type); the
// one encoded is large enough for the vector Adler-32, the carry-less CRC
// and the vector match finder. Each skew must give what the aligned calls give.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/module_loader.h"
#include "loaded_driver.h"
#include "png_bytes.h"
#include "skewed_call.h"
#include "unit/png/page_filter_support.h"
#include "vekpng/host.h"
#include "vekpng/vekpng.h"

namespace wintest {
namespace {

namespace fs = std::filesystem;

// Skew 0 must stay first: the encode test takes its reference file from that pass and compares the
// later ones with it.
constexpr uint32_t SKEWS[] = {0, 4, 8, 12};

// A file that cannot be opened comes back as empty bytes, not as an error, so callers check the
// size or the content.
Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is closed on return, so the driver opens a finished file.
void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Looks for the tag before creating it, so filling a list that already holds the tag changes its
// value and adds no second one. A failed ASSERT leaves only this helper; the calling test runs on
// with the failure recorded.
void SetLong(VektTagList list, int32_t id, int32_t value) {
    VektTag tag = VektTagListFind(list, id);
    if (!tag) {
        tag = VektTagCreate(id, VEKT_LONG, 0);
        ASSERT_EQ(VektTagListAdd(list, tag), 0);
    }
    ASSERT_EQ(VektTagSetValue(tag, value), 0);
}

// The open wants every one of these tags present, even those whose value is 0; a list with only
// the name is refused with VEK_E_MISSING_TAG.
void FillDocTags(VektTagList list, const std::string& name, int32_t openFlags) {
    VektTag nameTag = VektTagListFind(list, VEKT_FILE_NAME);
    if (!nameTag) {
        nameTag = VektTagCreate(VEKT_FILE_NAME, VEKT_ASCII, 0);
        ASSERT_EQ(VektTagListAdd(list, nameTag), 0);
    }
    ASSERT_EQ(VektTagSetText(nameTag, name.c_str()), 0);
    SetLong(list, VEKT_FILE_FORMAT, VEKPNG_FORMAT_CODE);
    SetLong(list, VEKT_OPEN_ARGUMENT, 0);
    SetLong(list, VEKT_BASE_URL, 0);
    SetLong(list, VEKT_OPEN_FLAGS, openFlags);
}

// One image for the reader: 8-bit samples of `colorType`, rows filtered
// with types 0 to 4 in turn, and the rows the driver delivers (alpha dropped).
struct ReadCase {
    uint8_t colorType;
    int samples;
    int delivered;
};
// Colour type, samples stored per pixel, samples delivered: {6, 4, 3} is RGBA read as RGB.
// Together the cases give pixels of 1, 2, 3 and 4 bytes.
constexpr ReadCase READ_CASES[] = {{0, 1, 1}, {4, 2, 1}, {2, 3, 3}, {6, 4, 3}};
// Rows of 67, 134, 201 and 268 bytes: none is a multiple of 16, so a loop over 16-byte vectors has
// a tail left in every case.
constexpr uint32_t READ_WIDTH = 67;
// Three rounds of the five filter types.
constexpr uint32_t READ_HEIGHT = 15;

// Keeps the leading samples of each pixel: for colour type 4 the bytes g0 a0 g1 a1 become g0 g1.
// The length of `raw` must be a multiple of `samples`, or the last copy would run past its end.
Bytes DeliveredRows(const Bytes& raw, const ReadCase& c) {
    Bytes rows;
    for (size_t at = 0; at < raw.size(); at += size_t(c.samples))
        rows.insert(rows.end(), raw.begin() + long(at), raw.begin() + long(at) + c.delivered);
    return rows;
}

class StackAlignment : public ::testing::Test {
protected:
    // The driver was already loaded by its member's constructor, before this runs. A fatal failure
    // here skips the test body, but TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(driver.Loaded()) << driver.error;
        // The host's UTF-16 name service, which the W format entry point uses.
        ASSERT_TRUE(vekhost::LoadModule("zezizovn", nameService, &error)) << error;
        // The clock value gives each test a directory of its own, so files of an earlier run are
        // not found in it.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        dir = fs::temp_directory_path() / ("vekpng-stack-" + std::to_string(stamp));
        ASSERT_TRUE(fs::create_directories(dir));
    }
    // The driver is still loaded here; its destructor unloads it when the fixture goes. The
    // error_code overload keeps a failed removal from throwing.
    void TearDown() override {
        vekhost::UnloadModule(nameService);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // The rows of `file`, read through the exports on the skewed stack, with
    // every document and page entry point that a read passes.
    Bytes Decode(const SkewedCaller& call, const fs::path& file, uint32_t width, uint32_t height, uint32_t rowBytes) {
        PngInstance* instance = nullptr;
        VektTagList list = nullptr;
        // EXPECT rather than ASSERT throughout, because ASSERT can only return from a void
        // function. Missing rows show up in the caller's comparison.
        EXPECT_EQ(VektTagListCreate(&list), 0);
        EXPECT_EQ(call(driver["VekPngNew2"], &instance, list), 0);
        if (!instance) return {};
        // The driver works on the very list it was given, so filling `list` below is enough to set
        // the open parameters.
        EXPECT_EQ(call(driver["VekPngDocTags"], instance), int32_t(reinterpret_cast<uintptr_t>(list)));
        FillDocTags(list, file.string(), 0);
        EXPECT_EQ(call(driver["VekPngDocOpen"], instance), 0);
        int32_t flag = 0;
        // The move and delete calls are made for the sake of the stack; the one page must still
        // open and give all its rows afterwards.
        EXPECT_EQ(call(driver["VekPngDocPageCount"], instance), 1);
        EXPECT_EQ(call(driver["VekPngDocPageCheck"], instance, 0, &flag), 1);
        EXPECT_EQ(call(driver["VekPngDocPageMove"], instance, 0, 0, 0), 0);
        EXPECT_EQ(call(driver["VekPngDocPageDelete"], instance, 0, 0), 0);
        PngPage* page = nullptr;
        EXPECT_EQ(call(driver["VekPngPageOpen"], instance, &page, 1, 0), 0);
        Bytes rows;
        if (page) {
            // Handles come back as the 32-bit result of the call and are cast back to pointers.
            auto tags = reinterpret_cast<VektTagList>(uintptr_t(uint32_t(call(driver["VekPngPageTags"], page))));
            int32_t tagWidth = 0;
            EXPECT_EQ(call(driver["VekPngPageGetData"], page, VektTagListFind(tags, VEKT_IMAGE_WIDTH), 0, VEKT_LONG, 1,
                           &tagWidth),
                      0);
            EXPECT_EQ(uint32_t(tagWidth), width);
            // Half the rows, then all of them again after a reset.
            Bytes first(rowBytes * (height / 2));
            EXPECT_EQ(call(driver["VekPngPageRead"], page, first.data(), uint32_t(first.size())), int32_t(first.size()));
            EXPECT_EQ(call(driver["VekPngPageReset"], page), 0);
            rows.assign(size_t(rowBytes) * height, 0);
            EXPECT_EQ(call(driver["VekPngPageRead"], page, rows.data(), uint32_t(rows.size())), int32_t(rows.size()));
            // The rows read before the reset must equal the start of the full read, which shows
            // that the reset went back to row 0.
            EXPECT_EQ(Bytes(rows.begin(), rows.begin() + long(first.size())), first);
            EXPECT_EQ(call(driver["VekPngPageClose"], page), 0);
        }
        EXPECT_EQ(call(driver["VekPngError"], instance), 0);
        EXPECT_EQ(call(driver["VekPngDocClose"], instance), 0);
        EXPECT_EQ(call(driver["VekPngFree"], instance), 0);
        // The list was made here, so it is destroyed here, and only after the instance that uses
        // it is gone.
        VektTagListDestroy(list);
        return rows;
    }

    // The file the driver writes for `rows` through the skewed exports.
    Bytes Encode(const SkewedCaller& call, const fs::path& file, const Bytes& rows, int32_t width, int32_t height) {
        PngInstance* instance = nullptr;
        // Unlike VekPngNew2 this takes no list: the instance brings its own, fetched below and not
        // destroyed here.
        EXPECT_EQ(call(driver["VekPngNew"], &instance), 0);
        if (!instance) return {};
        auto docTags = reinterpret_cast<VektTagList>(uintptr_t(uint32_t(call(driver["VekPngDocTags"], instance))));
        FillDocTags(docTags, file.string(), VEKPNG_OPEN_CREATE | VEKPNG_OPEN_NO_EXISTING | 2);
        EXPECT_EQ(call(driver["VekPngDocOpen"], instance), 0);
        PngPage* page = nullptr;
        EXPECT_EQ(call(driver["VekPngPageOpen"], instance, &page, 1, 1), 0);
        if (page) {
            auto tags = reinterpret_cast<VektTagList>(uintptr_t(uint32_t(call(driver["VekPngPageTags"], page))));
            // The page is described before the first row is written: three 8-bit samples per
            // pixel, matching the bytes in `rows`.
            SetLong(tags, VEKT_IMAGE_WIDTH, width);
            SetLong(tags, VEKT_IMAGE_LENGTH, height);
            SetLong(tags, VEKT_BITS_PER_SAMPLE, 8);
            SetLong(tags, VEKT_SAMPLES_PER_PIXEL, 3);
            SetLong(tags, VEKT_PHOTOMETRIC, 2);
            // The pieces do not end on row boundaries: with rows of 903 bytes, 5000 bytes are 5
            // rows and 485 bytes of the next, so the driver has to join rows across calls.
            for (size_t at = 0; at < rows.size(); at += 5000) {
                const size_t n = std::min<size_t>(5000, rows.size() - at);
                EXPECT_GE(call(driver["VekPngPageWrite"], page, rows.data() + at, int32_t(n)), 0);
            }
            EXPECT_EQ(call(driver["VekPngPageClose"], page), 0);
        }
        EXPECT_EQ(call(driver["VekPngDocClose"], instance), 0);
        EXPECT_EQ(call(driver["VekPngFree"], instance), 0);
        // Read only after page, document and instance are closed, when the file is complete.
        return ReadFile(file);
    }

    LoadedDriver driver;
    vekhost::Module nameService;
    std::string error;
    fs::path dir;
};

TEST_F(StackAlignment, SetupNameAndFormatServices) {
    for (uint32_t skew : SKEWS) {
        SCOPED_TRACE(skew);
        const SkewedCaller call{skew};
        VekProc table[VEKIF_SLOT_COUNT] = {};
        int32_t number = 0;
        EXPECT_EQ(call(driver["VekIFSetup"], &number, table), 0);
        EXPECT_EQ(number, 99);
        // This form also gets the number of slots in the table; the W slot is checked after it.
        EXPECT_EQ(call(driver["VekIFSetupEx"], &number, table, int32_t(VEKIF_SLOT_COUNT)), 0);
        EXPECT_NE(table[VEKIF_SET_IOFNS_W], nullptr);

        char name[VEKPNG_NAME_BUFFER_SIZE] = {};
        EXPECT_EQ(call(driver["VekPngGetName"], name), 0);
        EXPECT_STREQ(name, "Portable Network Graphics Format (*.PNG)");

        int32_t formats = 0, subformats = 0;
        uint16_t field = 0;
        EXPECT_EQ(call(driver["VekPngGetFormatCount"], &formats, &subformats, &field), 1);
        EXPECT_EQ(subformats, 6);
        // A subformat with a template: the host's service calls the
        // driver's describe callback from within the skewed call.
        VektTagTemplate narrowTemplate = {};
        EXPECT_EQ(call(driver["VekPngGetFormatName"], 0, VEKT_SELECT_SUBFORMAT(5, 0), name, int32_t(sizeof name),
                       &narrowTemplate),
                  1);
        EXPECT_STREQ(name, "24 bit Color");
        EXPECT_EQ(narrowTemplate.count, 7);
        char16_t wide[64] = {};
        VektTagTemplate wideTemplate = {};
        EXPECT_EQ(call(driver["VekPngGetFormatNameW"], 0, VEKT_SELECT_SUBFORMAT(2, 0), wide, 64, &wideTemplate), 1);
        EXPECT_EQ(std::u16string(wide), u"8 bit Gray");
        EXPECT_EQ(wideTemplate.count, 6);
    }
}

// The driver's own I/O table as a host that borrows it calls it: both
// forms, every function, and the calls that exchange the table.
TEST_F(StackAlignment, IoTableFunctionsAndTheirExchange) {
    for (uint32_t skew : SKEWS) {
        SCOPED_TRACE(skew);
        const SkewedCaller call{skew};
        PngInstance* instance = nullptr;
        ASSERT_EQ(call(driver["VekPngNew"], &instance), 0);
        IOFns wide = {}, narrow = {};
        EXPECT_EQ(call(driver["VekPngGetIOFnsW"], instance, &wide), 0);
        EXPECT_EQ(call(driver["VekPngGetIOFns"], instance, &narrow), 0);
        // ASSERT, because the version tells which kind of name the table's functions take: UTF-16
        // in 4, narrow in 3. The calls below depend on it.
        ASSERT_EQ(wide.version, 4);
        ASSERT_EQ(narrow.version, 3);
        EXPECT_EQ(call(driver["VekPngSetIOFnsW"], instance, &wide), 0);
        EXPECT_EQ(call(driver["VekPngSetIOFns"], instance, &wide), 0);

        // Both names mean the same file, so what one table writes the other can read.
        const std::u16string wideName = (dir / "io.bin").u16string();
        const std::string narrowName = (dir / "io.bin").string();
        int32_t h = call(wide.createFn, wideName.c_str(), VEKPNG_FORMAT_CODE, 0, 0, 0);
        ASSERT_GT(h, 0);
        EXPECT_EQ(call(wide.writeFn, h, "0123456789", 10), 0);
        // Offset 2 from the start of "0123456789", so the next three bytes are "234". The zeroed
        // buffer ends the string.
        EXPECT_EQ(call(wide.seekFn, h, 2, 0), 2);
        char bytes[8] = {};
        EXPECT_EQ(call(wide.readFn, h, bytes, 3), 3);
        EXPECT_EQ(std::string(bytes), "234");
        EXPECT_EQ(call(wide.closeFn, h), 0);
        h = call(narrow.openFn, narrowName.c_str(), VEKPNG_FORMAT_CODE, 0, nullptr, 2);
        ASSERT_GT(h, 0);
        // Moves the position to 2, so the write that follows replaces "23" and the file becomes
        // "01ab456789".
        EXPECT_EQ(call(narrow.readFn, h, bytes, 2), 2);
        EXPECT_EQ(call(narrow.writeFn, h, "ab", 2), 0);  // reopens the file for writing
        EXPECT_EQ(call(narrow.closeFn, h), 0);
        h = call(wide.openFn, wideName.c_str(), VEKPNG_FORMAT_CODE, 0, nullptr, 0);
        ASSERT_GT(h, 0);
        std::memset(bytes, 0, sizeof bytes);
        EXPECT_EQ(call(wide.readFn, h, bytes, 5), 5);
        EXPECT_EQ(std::string(bytes), "01ab4");
        EXPECT_EQ(call(wide.closeFn, h), 0);
        EXPECT_EQ(call(narrow.deleteFn, narrowName.c_str(), 0), 0);
        // Created through the narrow table but closed and deleted through the wide one: handles
        // are shared between the two. The deletion also frees the name for the next skew.
        h = call(narrow.createFn, narrowName.c_str(), VEKPNG_FORMAT_CODE, 0, 0, 0);
        ASSERT_GT(h, 0);
        EXPECT_EQ(call(wide.closeFn, h), 0);
        EXPECT_EQ(call(wide.deleteFn, wideName.c_str(), 0), 0);
        EXPECT_EQ(call(driver["VekPngFree"], instance), 0);
    }
}

TEST_F(StackAlignment, DecodesEveryVectorUnfilter) {
    for (const ReadCase& c : READ_CASES) {
        SCOPED_TRACE(int(c.colorType));
        const size_t rowBytes = READ_WIDTH * size_t(c.samples);
        // A fixed seed per colour type, so a failure can be repeated with the same pixels.
        pagetest::TestRandom random(uint32_t(c.colorType) + 17);
        const Bytes raw = random.Bytes(rowBytes * READ_HEIGHT);
        const Bytes filtered =
            pagetest::FilterImage(raw, rowBytes, c.samples, [](size_t row) { return int(row % 5); });
        const fs::path file = dir / ("read-" + std::to_string(c.colorType) + ".png");
        WriteFile(file, StoredPng(READ_WIDTH, READ_HEIGHT, c.colorType, filtered));
        // Computed from the raw pixels and not from an aligned decode, so skew 0 is tested as
        // well.
        const Bytes expected = DeliveredRows(raw, c);
        for (uint32_t skew : SKEWS) {
            SCOPED_TRACE(skew);
            // The row size is that of the delivered rows: for RGBA 67 * 3 = 201 bytes, not the 268
            // stored.
            EXPECT_EQ(Decode(SkewedCaller{skew}, file, READ_WIDTH, READ_HEIGHT, READ_WIDTH * uint32_t(c.delivered)),
                      expected);
        }
    }
}

TEST_F(StackAlignment, EncodesAsOnAnAlignedStack) {
    constexpr int32_t WIDTH = 301, HEIGHT = 90;
    pagetest::TestRandom random(5);
    // 81,270 bytes, filled in stretches of 97: bytes 0 to 96 are noise, 97 to 290 follow the
    // pattern, then noise again. The pattern repeats every 251 bytes and changes every 4096: byte
    // 5100 is 80 ^ 1 = 81.
    Bytes rows(size_t(WIDTH) * 3 * HEIGHT);
    // Runs and repeats for the match finder, noise between them.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = (i / 97) % 3 == 0 ? random.Byte() : uint8_t((i % 251) ^ (i / 4096));
    Bytes aligned;
    for (uint32_t skew : SKEWS) {
        SCOPED_TRACE(skew);
        const fs::path file = dir / ("write-" + std::to_string(skew) + ".png");
        const Bytes written = Encode(SkewedCaller{skew}, file, rows, WIDTH, HEIGHT);
        // Without this, encodes that all failed would give equal empty files and pass the
        // comparison.
        ASSERT_GT(written.size(), 100u);
        if (skew == 0) aligned = written;
        // Trivially true at skew 0; from skew 4 on it asks for the same file byte for byte.
        EXPECT_EQ(written, aligned);
        // Equal files could still be equally wrong, so the pixels are read back too.
        EXPECT_EQ(Decode(SkewedCaller{skew}, file, WIDTH, HEIGHT, WIDTH * 3), rows);
    }
}

}  // namespace
}  // namespace wintest
