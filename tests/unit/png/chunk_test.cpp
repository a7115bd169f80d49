// The codec's file layer against in-memory streams: CRC-32, chunk framing,
// the three stream primitives' bookkeeping, the signature check and chunk
// skipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/memory_stream.h"
#include "png/chunks.h"
#include "png/instance.h"
#include "vekpng/codes.h"

using namespace vek;
using vekhost::MemoryFaults;

namespace {

// Copies each character of the text as one byte, without a terminating NUL, so the result can be
// compared directly with what Written() returns.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> Signature() { return std::vector<uint8_t>(PNG_SIGNATURE, PNG_SIGNATURE + 8); }

// An instance record whose document is the memory stream "doc", open from its start.
class ChunkTest : public ::testing::Test {
protected:
    // Several tests also call SetUp and TearDown themselves inside a loop, so that every table row
    // starts with an empty memory stream and a cleared record. GoogleTest has already run SetUp
    // once before the first row.
    void SetUp() override {
        vekhost::MemoryStreamReset();
        // Clearing must come before the assignments below, since it wipes the whole record. It
        // also puts position and endMark at 0, which the tests that never set them rely on.
        std::memset(&instance, 0, sizeof instance);
        // The empty page list is a ring whose head points at itself, so the null links left by the
        // clearing have to be replaced.
        instance.pages.next = instance.pages.prev = &instance.pages;
        instance.ioTable = vekhost::MemoryStreamTable(4);
        // TearDown closes only handles above zero, so a test that never opened the stream closes
        // nothing.
        instance.handle = -1;
    }
    void TearDown() override {
        if (instance.handle > 0) instance.ioTable.closeFn(instance.handle);
        vekhost::MemoryStreamReset();
    }
    // Faults are set before the stream is opened, so they are in place for the first operation.
    // The ASSERT here ends only this helper, not the calling test, which would run on with an
    // unusable handle after reporting the failure.
    void Open(const std::vector<uint8_t>& bytes, const MemoryFaults& faults = MemoryFaults()) {
        vekhost::MemoryStreamPut("doc", bytes);
        vekhost::MemoryStreamSetFaults("doc", faults);
        instance.handle = instance.ioTable.openFn(u"doc", 0, 0, nullptr, 0);
        ASSERT_GT(instance.handle, 0);
    }
    // Unlike Open, this puts no bytes in the stream first, so Written() afterwards shows just what
    // the code under test wrote.
    void Create(const MemoryFaults& faults = MemoryFaults()) {
        vekhost::MemoryStreamSetFaults("doc", faults);
        instance.handle = instance.ioTable.createFn(u"doc", 0, 0, 0, 0);
        ASSERT_GT(instance.handle, 0);
    }
    std::vector<uint8_t> Written() { return vekhost::MemoryStreamBytes("doc"); }

    PngInstance instance;
};

TEST(PngCrc, KnownValues) {
    struct Case {
        const char* text;
        uint32_t crc;
    } cases[] = {
        {"", 0x00000000u},
        {"IEND", 0xAE426082u},       // the CRC of every IEND chunk
        {"123456789", 0xCBF43926u},  // the standard check value of this CRC
    };
    for (const Case& c : cases) {
        const auto* p = reinterpret_cast<const uint8_t*>(c.text);
        EXPECT_EQ(PngCrc(p, std::strlen(c.text)), c.crc) << c.text;
    }
    // Folding in pieces gives the same register as folding at once.
    const auto* p = reinterpret_cast<const uint8_t*>("123456789");
    // The register starts with all bits set and passes uncomplemented from call to call, here over
    // "1234" and then "56789". The complement is taken once, after the last piece; complementing
    // between pieces would break the chain.
    uint32_t reg = PngCrcUpdate(PngCrcUpdate(0xFFFFFFFFu, p, 4), p + 4, 5);
    EXPECT_EQ(~reg, 0xCBF43926u);
    EXPECT_TRUE(PngCrcTableBuilt());
}

// Threads that race on the first use of the table all get correct CRCs. Run
// in a fresh process so that the table really is unbuilt when they start.
TEST(PngCrcDeathTest, FirstUseRacesAreHarmless) {
    // The threadsafe style runs the test program again for the child. A plain fork would inherit
    // this process's memory, where an earlier test may already have built the table.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto race = []() {
        // Exit code 2 sets a failed precondition apart from a wrong CRC, which ends in 1.
        if (PngCrcTableBuilt()) std::exit(2);
        std::atomic<bool> go{false};
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        // The threads spin on the flag until all eight exist. Without it the first could finish
        // building the table before the last had started, and there would be no race to test.
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&]() {
                while (!go.load()) std::this_thread::yield();
                const auto* p = reinterpret_cast<const uint8_t*>("123456789");
                for (int i = 0; i < 200; ++i)
                    if (PngCrc(p, 9) != 0xCBF43926u) ++wrong;
            });
        go = true;
        // Joining first makes the count of wrong results final and keeps the captured locals alive
        // while threads still use them.
        for (auto& th : threads) th.join();
        std::exit(wrong.load() == 0 && PngCrcTableBuilt() ? 0 : 1);
    };
    EXPECT_EXIT(race(), ::testing::ExitedWithCode(0), "");
}

// Written chunks: header outside the CRC, data in any number of pieces, the
// complemented CRC big-endian at the end.
TEST_F(ChunkTest, WrittenChunksAreFramedExactly) {
    struct Case {
        const char* name;
        uint32_t type;
        std::string data;
        size_t pieces;
        std::vector<uint8_t> expected;  // empty: worked out from the CRC
    } cases[] = {
        {"IEND", PNG_CHUNK_IEND, "", 0,
         {0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82}},
        {"data in one piece", 0x74455874 /* tEXt */, "Title: x", 1, {}},
        {"data in three pieces", 0x74455874, "Title: x", 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Create();
        // The 0 is no valid starting register. The expected trailers come out only if
        // PngWriteChunkStart sets the register itself before folding in the type.
        uint32_t crc = 0;
        ASSERT_EQ(PngWriteChunkStart(&instance, crc, uint32_t(c.data.size()), c.type), VEK_OK);
        size_t done = 0;
        for (size_t piece = 0; piece < c.pieces; ++piece) {
            // The last piece takes whatever the division left over: 8 bytes in 3 pieces go out as
            // 2, 2 and 4.
            size_t n = piece + 1 == c.pieces ? c.data.size() - done : c.data.size() / c.pieces;
            ASSERT_EQ(PngWriteCrcBytes(&instance, crc, c.data.data() + done, uint16_t(n)), VEK_OK);
            done += n;
        }
        ASSERT_EQ(PngWriteChunkEnd(&instance, crc), VEK_OK);

        std::vector<uint8_t> expected = c.expected;
        // Rows without expected bytes get them from PngCrc, which PngCrc.KnownValues checks on its
        // own. For "Title: x" that makes 4 length bytes, 4 type bytes, 8 data bytes and 4 CRC
        // bytes, 20 in all.
        if (expected.empty()) {
            std::vector<uint8_t> covered(4);  // type and data: what the CRC covers
            PngPut32(covered.data(), c.type);
            covered.insert(covered.end(), c.data.begin(), c.data.end());
            expected.resize(4);
            PngPut32(expected.data(), uint32_t(c.data.size()));
            expected.insert(expected.end(), covered.begin(), covered.end());
            uint8_t trailer[4];
            PngPut32(trailer, PngCrc(covered.data(), covered.size()));
            expected.insert(expected.end(), trailer, trailer + 4);
        }
        EXPECT_EQ(Written(), expected);
        // Writing began at 0 and only moved forward, so the position and the furthest write
        // coincide.
        EXPECT_EQ(instance.position, int32_t(expected.size()));
        EXPECT_EQ(instance.endMark, int32_t(expected.size()));
        TearDown();
    }
}

TEST_F(ChunkTest, EndMarkFollowsTheFurthestWrite) {
    Create();
    ASSERT_EQ(PngWriteBytes(&instance, "0123456789", 10), VEK_OK);
    // The seek's return value becomes the position, because a direct call through the table
    // bypasses the instance's bookkeeping. Writing 2 bytes at 2 then ends at 4, inside the 10
    // already written, so the mark stays; 10 more bytes end at 14 and move it.
    instance.position = instance.ioTable.seekFn(instance.handle, 2, 0);
    ASSERT_EQ(PngWriteBytes(&instance, "ab", 2), VEK_OK);
    EXPECT_EQ(instance.position, 4);
    EXPECT_EQ(instance.endMark, 10);
    ASSERT_EQ(PngWriteBytes(&instance, "cdefghijkl", 10), VEK_OK);
    EXPECT_EQ(instance.position, 14);
    EXPECT_EQ(instance.endMark, 14);
    EXPECT_EQ(Written(), Bytes("01abcdefghijkl"));
}

TEST_F(ChunkTest, FailedWriteLeavesPositionUnknownAndEndMarkKept) {
    MemoryFaults faults;
    // Operations are counted from 1: the first write succeeds, the second fails and the third
    // succeeds again.
    faults.write.at = 2;
    faults.write.code = VEK_E_DISK_FULL;
    Create(faults);
    uint32_t crc = 0xFFFFFFFFu;
    ASSERT_EQ(PngWriteBytes(&instance, "0123456789", 10), VEK_OK);
    // The caller gets the codec's own write error, not the stream's disk-full code.
    EXPECT_EQ(PngWriteCrcBytes(&instance, crc, "abc", 3), VEK_E_PNG_WRITE);
    EXPECT_EQ(instance.position, -1);
    EXPECT_EQ(instance.endMark, 10);
    // Later bytes do not turn the unknown place into a plausible offset.
    EXPECT_EQ(PngWriteBytes(&instance, "abc", 3), VEK_OK);
    // Adding the 3 bytes to -1 would have given 2, which looks like a real offset.
    EXPECT_EQ(instance.position, -1);
    EXPECT_EQ(instance.endMark, 10);
}

TEST_F(ChunkTest, ReadsCountWhatTheyObtain) {
    struct Case {
        const char* name;
        MemoryFaults faults;
        size_t streamBytes;
        uint16_t ask;
        int32_t result;
        int32_t position;
    };
    MemoryFaults failed;
    // The stream's own error code does not reach the caller: a failed read is reported as a short
    // read of 0 bytes, so the position stays where it was.
    failed.read.at = 1;
    failed.read.code = VEK_E_READ_FAILED;
    MemoryFaults shortRead;
    shortRead.shortRead.at = 1;
    // The read delivers 3 of the 8 bytes asked for although the stream holds 16, so shortness is
    // judged by the count returned and not by the stream's end.
    shortRead.shortRead.bytes = 3;
    const Case cases[] = {
        {"exact", MemoryFaults(), 16, 8, VEK_OK, 8},
        {"end of stream", MemoryFaults(), 5, 8, VEK_E_SHORT_READ, 5},
        {"nothing left", MemoryFaults(), 0, 8, VEK_E_SHORT_READ, 0},
        {"short read", shortRead, 16, 8, VEK_E_SHORT_READ, 3},
        {"failed read counts as none", failed, 16, 8, VEK_E_SHORT_READ, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Open(std::vector<uint8_t>(c.streamBytes, 0x5A), c.faults);
        uint8_t buffer[16];
        EXPECT_EQ(PngReadBytes(&instance, buffer, c.ask), c.result);
        EXPECT_EQ(instance.position, c.position);
        TearDown();
    }
}

// A table that claims more bytes than it was asked for is not believed.
int32_t VEK_CALL OverclaimingRead(int32_t, void*, int32_t count) { return count + 1; }

TEST_F(ChunkTest, ReadClaimingMoreThanAskedFails) {
    Open(std::vector<uint8_t>(16, 0));
    instance.position = 0;
    // Only the read operation of the instance's table is replaced, after opening, so the handle is
    // still opened and closed by the memory stream.
    instance.ioTable.readFn = OverclaimingRead;
    uint8_t buffer[8];
    EXPECT_EQ(PngReadBytes(&instance, buffer, 8), VEK_E_SHORT_READ);
    // A failed read counts as no bytes, but after an impossible count (9 for 8 asked) nothing is
    // known about where the stream stands.
    EXPECT_EQ(instance.position, -1);
}

TEST_F(ChunkTest, SignatureCheck) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        MemoryFaults faults;
        int32_t result;
    };
    std::vector<uint8_t> withChunk = Signature();
    withChunk.insert(withChunk.end(), {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
    std::vector<uint8_t> lastDiffers = Signature();
    // Only the eighth byte is changed, so a comparison that stopped one byte early would accept
    // this row.
    lastDiffers[7] = 0x0B;
    MemoryFaults seekFails;
    seekFails.seek.at = 1;
    seekFails.seek.code = VEK_E_SEEK_FAILED;
    const Case cases[] = {
        {"signature alone", Signature(), MemoryFaults(), VEK_OK},
        {"signature and a chunk", withChunk, MemoryFaults(), VEK_OK},
        {"seven bytes", std::vector<uint8_t>(PNG_SIGNATURE, PNG_SIGNATURE + 7), MemoryFaults(), VEK_E_SHORT_READ},
        {"empty", {}, MemoryFaults(), VEK_E_SHORT_READ},
        {"last byte differs", lastDiffers, MemoryFaults(), VEK_E_UNSUPPORTED},
        {"text", Bytes("GIF89a and more"), MemoryFaults(), VEK_E_UNSUPPORTED},
        {"seek to the start fails", Signature(), seekFails, VEK_E_SEEK_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Open(c.bytes, c.faults);
        // This changes the record only; the stream itself still stands at its start. Success must
        // set the position from the seek to the start, giving 8, where adding to the stale value
        // would give 85.
        instance.position = 77;  // wherever a previous operation left it
        instance.dataOffset = 0;
        EXPECT_EQ(PngCheckSignature(&instance), c.result);
        if (c.result == VEK_OK) {
            EXPECT_EQ(instance.position, 8);
            EXPECT_EQ(instance.dataOffset, 8);
        } else {
            // A refused document must leave the data offset as it was.
            EXPECT_EQ(instance.dataOffset, 0);
        }
        TearDown();
    }
}

TEST_F(ChunkTest, ChunkHeaderIsBigEndian) {
    // A whole header followed by 6 bytes of a second one. The length bytes 00 00 01 02 are 258
    // when read big-endian; the opposite order would give 0x02010000.
    std::vector<uint8_t> bytes = {0x00, 0x00, 0x01, 0x02, 'I', 'D', 'A', 'T', 0x00, 0x00, 0x00, 0x0D, 'I', 'H'};
    Open(bytes);
    uint32_t length = 0, type = 0;
    ASSERT_EQ(PngReadChunkHeader(&instance, &length, &type), VEK_OK);
    EXPECT_EQ(length, 0x102u);
    EXPECT_EQ(type, PNG_CHUNK_IDAT);
    EXPECT_EQ(instance.position, 8);
    EXPECT_EQ(PngReadChunkHeader(&instance, &length, &type), VEK_E_SHORT_READ);
    // The 6 bytes obtained still count, so the position moves from 8 to 14 although the header is
    // incomplete.
    EXPECT_EQ(instance.position, 14);
}

TEST_F(ChunkTest, SkipMovesPastDataAndCrc) {
    Open(std::vector<uint8_t>(64, 0));
    instance.position = 0;
    // The 4 CRC bytes are added to the length: 5 + 4 reaches 9, and an empty chunk moves 4 more to
    // 13.
    ASSERT_EQ(PngSkipChunk(&instance, 5), VEK_OK);
    EXPECT_EQ(instance.position, 9);
    ASSERT_EQ(PngSkipChunk(&instance, 0), VEK_OK);
    EXPECT_EQ(instance.position, 13);
    // The largest length that fits one seek, and the first that needs two:
    // the second lands beyond what a 32-bit position can hold.
    instance.position = instance.ioTable.seekFn(instance.handle, 0, 0);
    // With the CRC the distance is 0x7FFFFFFF, the largest signed 32-bit value. The memory stream
    // lets a seek go past its 64 bytes, so the arithmetic can be tested without a huge document.
    EXPECT_EQ(PngSkipChunk(&instance, 0x7FFFFFFBu), VEK_OK);
    EXPECT_EQ(instance.position, 0x7FFFFFFF);
    instance.position = instance.ioTable.seekFn(instance.handle, 0, 0);
    EXPECT_EQ(PngSkipChunk(&instance, 0x7FFFFFFCu), VEK_E_SEEK_FAILED);
    EXPECT_LT(instance.position, 0);
}

// A stream of any length held as a 64-bit place: reads give zeros up to
// its end, seeks move the place and answer it while it fits 31 bits (else
// -4517, having moved); `shift` makes every seek land that far off.
struct VirtualStream {
    static int64_t place;
    static int64_t end;
    static int32_t shift;
    static int32_t VEK_CALL Read(int32_t, void* buffer, int32_t count) {
        const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, end - place));
        std::memset(buffer, 0, size_t(n));
        place += n;
        return int32_t(n);
    }
    static int32_t VEK_CALL Seek(int32_t, int32_t distance, int32_t origin) {
        const int64_t target = (origin == 1 ? place : origin == 2 ? end : 0) + distance + shift;
        if (target < 0) return VEK_E_SEEK_FAILED;
        place = target;
        return target > INT32_MAX ? VEK_E_SEEK_FAILED : int32_t(target);
    }
};
int64_t VirtualStream::place = 0;
int64_t VirtualStream::end = 0;
int32_t VirtualStream::shift = 0;

// At the top of the 31-bit range: the last bytes below 2^31 - 1 are read,
// a read past it is short; a skip of length + 4 beyond 2^31 - 1 moves
// forward (in two seeks: one would wrap backwards) and, as that place has no
// 32-bit position, fails; a skip that lands elsewhere fails with -4517, the
// position unknown.
TEST_F(ChunkTest, PositionsAtTheTopOfTheRange) {
    const struct {
        const char* name;
        int64_t start;
        bool skip;        // else a read of `amount` bytes
        uint32_t amount;  // bytes read, or the chunk length skipped
        int32_t shift;
        int32_t result;
        int32_t position;
        int64_t place;    // where the stream is afterwards
    } cases[] = {
        {"the last 4 bytes", 0x7FFFFFFB, false, 4, 0, VEK_OK, 0x7FFFFFFF, 0x7FFFFFFF},
        {"4 bytes past the top", 0x7FFFFFFC, false, 4, 0, VEK_E_SHORT_READ, -1, 0x80000000},
        {"skip to the top", 0, true, 0x7FFFFFFB, 0, VEK_OK, 0x7FFFFFFF, 0x7FFFFFFF},
        {"skip of 0x7FFFFFFC", 3, true, 0x7FFFFFFC, 0, VEK_E_SEEK_FAILED, -1, 3 + 0x80000000LL},
        {"skip that lands a byte off", 100, true, 5, 1, VEK_E_SEEK_FAILED, -1, 110},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        instance.ioTable.readFn = VirtualStream::Read;
        instance.ioTable.seekFn = VirtualStream::Seek;
        instance.handle = 0;
        VirtualStream::end = int64_t(1) << 33;
        VirtualStream::place = c.start;
        VirtualStream::shift = c.shift;
        instance.position = int32_t(c.start);
        uint8_t buffer[8];
        const int32_t rc = c.skip ? PngSkipChunk(&instance, c.amount)
                                  : PngReadBytes(&instance, buffer, uint16_t(c.amount));
        EXPECT_EQ(rc, c.result);
        EXPECT_EQ(instance.position < 0 ? -1 : instance.position, c.position);
        EXPECT_EQ(VirtualStream::place, c.place);
    }
    instance.handle = -1;
}

TEST_F(ChunkTest, SkipRefusesLengthsThatWouldMoveBackwards) {
    // Taken as signed, 0xFFFFFFF0 is -16, and with the CRC the move would be -12. Starting at 16,
    // that would land on 4, a valid place, and a reader could go round the same chunks for ever.
    for (uint32_t length : {0x80000000u, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        SetUp();
        Open(std::vector<uint8_t>(64, 0));
        instance.position = instance.ioTable.seekFn(instance.handle, 16, 0);
        // Counted after the positioning seek above, so an unchanged count shows that the length is
        // refused before the stream is touched.
        int32_t seeksBefore = vekhost::MemoryStreamStatsOf("doc").seeks;
        EXPECT_EQ(PngSkipChunk(&instance, length), VEK_E_UNSUPPORTED);
        EXPECT_EQ(instance.position, 16);
        EXPECT_EQ(vekhost::MemoryStreamStatsOf("doc").seeks, seeksBefore);
        TearDown();
    }
}

TEST_F(ChunkTest, FailedSkipReportsSeekFailure) {
    MemoryFaults faults;
    faults.seek.at = 1;
    faults.seek.code = VEK_E_INVALID_HANDLE;
    Open(std::vector<uint8_t>(64, 0), faults);
    EXPECT_EQ(PngSkipChunk(&instance, 4), VEK_E_SEEK_FAILED);
    // The position takes the seek's return value as it is, here the stream's error code, while the
    // caller gets the general seek failure.
    EXPECT_EQ(instance.position, VEK_E_INVALID_HANDLE);
}

}  // namespace
