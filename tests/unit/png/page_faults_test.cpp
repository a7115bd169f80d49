// Failures that must end a page: a failed read stays failed until reset,
// rows beyond ImageLength are not delivered, and every seek of the codec is
// checked for where it landed, reading and writing.
#include "page_fixture.h"
#include "page_filter_support.h"

using namespace pagetest;

namespace {

// The memory-stream table with a seek that can be made to land one byte
// beyond where it was asked (origin 0 only): the n-th seek counted from
// Arm(), or every seek from it on.
struct ShiftedSeek {
    static IOFns inner;
    static int32_t seeks;
    static int32_t at;
    static bool every;
    static int32_t VEK_CALL Seek(int32_t handle, int32_t distance, int32_t origin) {
        ++seeks;
        if (origin == 0 && at > 0 && (seeks == at || (every && seeks > at))) distance += 1;
        return inner.seekFn(handle, distance, origin);
    }
    static IOFns Table() {
        inner = vekhost::MemoryStreamTable(4);
        IOFns table = inner;
        table.seekFn = Seek;
        return table;
    }
    static void Arm(int32_t nth, bool fromThenOn = false) {
        seeks = 0;
        at = nth;
        every = fromThenOn;
    }
};
IOFns ShiftedSeek::inner{};
int32_t ShiftedSeek::seeks = 0;
int32_t ShiftedSeek::at = 0;
bool ShiftedSeek::every = false;

// Makes the document's nth seek from now on land a byte off, or fail with `code`.
void SpoilSeek(const PageDoc& doc, int32_t nth, bool misplaced, int32_t code) {
    if (misplaced) {
        ShiftedSeek::Arm(nth);
        return;
    }
    vekhost::MemoryFaults faults;
    faults.seek.at = nth;
    faults.seek.code = code;
    vekhost::MemoryStreamSetFaults(doc.name, faults);
}

// A 40 x 30 gray image of random rows with all filters, IDAT in pieces.
Bytes GrayImage(Bytes* raw) {
    TestRandom random(21);
    *raw = random.Bytes(40 * 30);
    return MakePng(IhdrData(40, 30, 8, 0), {}, ZlibStored(FilterImage(*raw, 40, 1, [](size_t r) { return int(r % 5); }), 300),
                   500);
}

TEST(PageReadFailure, AFailedReadStaysFailedUntilReset) {
    // Row 2 has filter type 5; rows 3 and 4 look valid after it.
    const Bytes data = {0, 7, 7, 5, 8, 8, 0, 9, 9, 0, 6, 6};
    PageDoc doc;
    ASSERT_EQ(doc.OpenExisting(SimplePng(2, 4, 8, 0, data)), 0);
    ASSERT_EQ(doc.OpenPage(), 0);
    uint8_t buffer[8] = {};
    // The read that meets the failure keeps the good row it delivered.
    EXPECT_EQ(VekPngPageRead(doc.page, buffer, 8), 2);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(VekPngPageRead(doc.page, buffer, 8), -1);
    EXPECT_EQ(doc.LastError(), VEK_E_UNSUPPORTED);
    for (uint32_t count : {8u, 2u, 0u}) {
        doc.instance->lastError = 0;
        EXPECT_EQ(VekPngPageRead(doc.page, buffer, count), -1) << count;
        EXPECT_EQ(doc.LastError(), VEK_E_UNSUPPORTED) << count;
    }
    // A reset starts the image again: the good row, then the same failure.
    EXPECT_EQ(VekPngPageReset(doc.page), 0);
    EXPECT_EQ(VekPngPageRead(doc.page, buffer, 2), 2);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(VekPngPageRead(doc.page, buffer, 2), -1);
    EXPECT_EQ(doc.LastError(), VEK_E_UNSUPPORTED);
}

TEST(PageReadFailure, BrokenCompressedDataStaysFailed) {
    Bytes raw;
    Bytes file = GrayImage(&raw);
    // Block type 3 in the middle of the stream: the first stored block's
    // header byte, changed after the first 300 bytes of data.
    const ChunkAt second = FindChunk(file, "IDAT", 0);
    ASSERT_NE(second.data, std::string::npos);
    file[second.data + 2 + 5 + 300] = 0x07;
    // Fix up nothing else: CRCs are not checked.
    PageDoc doc;
    ASSERT_EQ(doc.OpenExisting(file), 0);
    ASSERT_EQ(doc.OpenPage(), 0);
    int32_t code = 0;
    const Bytes got = doc.ReadAll(40, &code, 1000);
    EXPECT_EQ(code, VEK_E_GENERAL);
    EXPECT_LE(got.size(), 300u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), raw.begin()));
    uint8_t buffer[40];
    EXPECT_EQ(VekPngPageRead(doc.page, buffer, 40), -1);
    EXPECT_EQ(doc.LastError(), VEK_E_GENERAL);
}

TEST(PageReadFailure, RowsBeyondImageLengthAreNotDelivered) {
    // IHDR says 2 rows; the data holds 5.
    const Bytes file = SimplePng(3, 2, 8, 0, Unfiltered({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}, {2, 2, 2}}));
    for (uint32_t piece : {1u, 3u, 4u, 100u}) {
        SCOPED_TRACE(piece);
        PageDoc doc;
        ASSERT_EQ(doc.OpenExisting(file), 0);
        ASSERT_EQ(doc.OpenPage(), 0);
        int32_t code = 0;
        EXPECT_EQ(doc.ReadAll(piece, &code, 100), Bytes({1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(code, VEK_E_NO_MORE_DATA);
    }
}

// Reading: the seek at the start of each read fails or lands a byte off;
// the read fails with -4517, stays failed though later seeks would work,
// and a reset starts the image again.
TEST(PageReadSeek, AFailedOrMisplacedSeekEndsTheReading) {
    Bytes raw;
    const Bytes file = GrayImage(&raw);
    for (bool misplaced : {false, true}) {
        for (int32_t whichRead : {1, 3}) {
            SCOPED_TRACE(testing::Message() << (misplaced ? "misplaced" : "failed") << " seek of read " << whichRead);
            PageDoc doc;
            const IOFns table = ShiftedSeek::Table();
            VekPngSetIOFns(doc.instance, &table);
            ShiftedSeek::Arm(0);
            ASSERT_EQ(doc.OpenExisting(file), 0);
            ASSERT_EQ(doc.OpenPage(), 0);
            // Each read seeks once.
            SpoilSeek(doc, whichRead, misplaced, VEK_E_READ_FAILED);
            Bytes got;
            uint8_t buffer[100];
            int32_t rc = 0;
            for (int call = 0; call < 20 && (rc = VekPngPageRead(doc.page, buffer, 100)) >= 0; ++call)
                got.insert(got.end(), buffer, buffer + rc);
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(doc.LastError(), VEK_E_SEEK_FAILED);
            EXPECT_EQ(got.size(), size_t(100 * (whichRead - 1)));
            EXPECT_TRUE(std::equal(got.begin(), got.end(), raw.begin()));
            EXPECT_EQ(VekPngPageRead(doc.page, buffer, 100), -1);
            EXPECT_EQ(doc.LastError(), VEK_E_SEEK_FAILED);
            EXPECT_EQ(VekPngPageReset(doc.page), 0);
            int32_t code = 0;
            EXPECT_EQ(doc.ReadAll(333, &code), raw);
            EXPECT_EQ(code, VEK_E_NO_MORE_DATA);
        }
    }
}

// Writing: every seek of the page (to the start, to the IDAT data, at each
// write, at close, back to the IDAT header) fails or lands a byte off in
// turn. The page reports -4517 and never a completed file.
TEST(PageWriteSeek, AFailedOrMisplacedSeekFailsThePage) {
    const WriteFormat format;  // 3 x 2 gray
    const Bytes rows = {1, 2, 3, 4, 5, 6};
    // Seeks in order: 1 start, 2 IDAT data, 3 first write, 4 second write,
    // 5 close, 6 back to the IDAT header.
    for (bool misplaced : {false, true})
        for (int32_t nth = 1; nth <= 6; ++nth) {
            SCOPED_TRACE(testing::Message() << (misplaced ? "misplaced" : "failed") << " seek " << nth);
            PageDoc doc;
            const IOFns table = ShiftedSeek::Table();
            VekPngSetIOFns(doc.instance, &table);
            ShiftedSeek::Arm(0);
            ASSERT_EQ(doc.CreateNew(), 0);
            ASSERT_EQ(doc.OpenPage(1), 0);
            FillWriteTags(doc.Tags(), format);
            SpoilSeek(doc, nth, misplaced, VEK_E_WRITE_FAILED);
            const int32_t first = VekPngPageWrite(doc.page, rows.data(), 3);
            const int32_t firstError = doc.LastError();
            const int32_t second = VekPngPageWrite(doc.page, rows.data() + 3, 3);
            const int32_t secondError = doc.LastError();
            const int32_t closed = doc.ClosePage();
            if (nth <= 3) {
                EXPECT_EQ(first, -1);
                EXPECT_EQ(firstError, VEK_E_SEEK_FAILED);
            } else {
                EXPECT_GE(first, 0);
            }
            if (nth <= 4) {
                // Sticky: the failure is repeated, and close completes nothing.
                EXPECT_EQ(second, -1);
                EXPECT_EQ(secondError, VEK_E_SEEK_FAILED);
                EXPECT_EQ(closed, -1);
                EXPECT_EQ(doc.LastError(), VEK_E_SEEK_FAILED);
            } else {
                EXPECT_GE(second, 0);
                if (nth == 5) {
                    EXPECT_EQ(closed, -1);
                    EXPECT_EQ(doc.LastError(), VEK_E_SEEK_FAILED);
                } else {
                    EXPECT_EQ(closed, VEK_E_SEEK_FAILED);
                }
            }
            EXPECT_EQ(VekPngDocPageCount(doc.instance), 0);
        }
}

}  // namespace
