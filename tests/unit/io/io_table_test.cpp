/*
 * Checks the layer that calls a caller-supplied table of I/O functions, and the two tables the
 * file driver offers. Most calling-layer tests build a table of fake slots, make a call through
 * the layer and then compare its result and the recorded arguments with what went in. The fakes
 * share one global record and one global version, and building a table resets both, so a table has
 * to be built just before the calls it is meant to observe. Further tests cover empty slots,
 * failing memory blocks and the contents and 32-bit layout of the driver tables.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "io/file_backend.h"
#include "io/io_table.h"
#include "memory/blocks.h"
#include "support/throwing_new.h"
#include "vekpng/codes.h"

namespace vek {
namespace {

// A caller's table that records what each slot received.
struct Received {
    int calls = 0;
    // Kept as a bare address so a test can tell the caller's own pointer from a converted copy.
    // The read and write fakes store their buffer address here too.
    const void* name = nullptr;
    std::string narrowName;
    std::u16string wideName;
    const void* baseUrl = nullptr;
    std::string narrowBase;
    // The integer arguments in the order the slot takes them, so an index means something
    // different for each slot.
    int32_t values[4] = {};
    VekHostValue extra = 0;
};
Received received;
// The slots receive names as untyped pointers and are not told the table's version, so this tells
// Capture which character type to read.
uint16_t fakeVersion = 4;

// Copies the text while the slot is still running, so tests can compare it without reading through
// a pointer that may no longer be valid. A UTF-16 base is recorded by address only.
void Capture(const void* name, const void* baseUrl) {
    ++received.calls;
    received.name = name;
    received.baseUrl = baseUrl;
    if (name && fakeVersion != 4) received.narrowName = static_cast<const char*>(name);
    if (name && fakeVersion == 4) received.wideName = static_cast<const char16_t*>(name);
    if (baseUrl && fakeVersion != 4) received.narrowBase = static_cast<const char*>(baseUrl);
}

int32_t VEK_CALL FakeCreate(const void* name, int32_t formatCode, int32_t openArgument, VekHostValue extra,
                            int32_t attributes) {
    Capture(name, nullptr);
    received.values[0] = formatCode, received.values[1] = openArgument, received.values[2] = attributes;
    received.extra = extra;
    // Create gives 77 and open 78, so a result also shows which slot was reached.
    return 77;
}
int32_t VEK_CALL FakeOpen(const void* name, int32_t formatCode, int32_t openArgument, const void* baseUrl,
                          int32_t openFlags) {
    Capture(name, baseUrl);
    received.values[0] = formatCode, received.values[1] = openArgument, received.values[2] = openFlags;
    return 78;
}
int32_t VEK_CALL FakeDelete(const void* name, int32_t deleteArgument) {
    Capture(name, nullptr);
    received.values[0] = deleteArgument;
    return -4524;  // a slot's failure comes back unchanged
}
// Handle 5 fails and any other succeeds, which lets one table show both results coming back.
int32_t VEK_CALL FakeClose(int32_t handle) { return handle == 5 ? -4507 : 0; }
// Write, read and seek bypass Capture, so they do not raise the call count.
int32_t VEK_CALL FakeWrite(int32_t handle, const void* buffer, int32_t count) {
    received.values[0] = handle, received.values[1] = count;
    received.name = buffer;
    return -4509;
}
int32_t VEK_CALL FakeRead(int32_t handle, void* buffer, int32_t count) {
    received.values[0] = handle;
    received.name = buffer;
    // A short count: a request for 10 bytes must come back as 5, which also shows that the count
    // arrived, as it is not recorded.
    return count / 2;
}
int32_t VEK_CALL FakeSeek(int32_t handle, int32_t distance, int32_t origin) {
    received.values[0] = handle, received.values[1] = distance, received.values[2] = origin;
    return 1234;
}

// The version set here decides how later names are decoded, even for a table built earlier, so
// only the newest table should be in use.
IOFns FakeTable(uint16_t version) {
    IOFns table;
    std::memset(&table, 0, sizeof table);
    table.version = version;
    table.createFn = FakeCreate;
    table.deleteFn = FakeDelete;
    table.openFn = FakeOpen;
    table.closeFn = FakeClose;
    table.writeFn = FakeWrite;
    table.readFn = FakeRead;
    table.seekFn = FakeSeek;
    fakeVersion = version;
    received = Received();
    return table;
}

TEST(IoCallingLayer, VersionFourGetsTheUtf16NameItself) {
    const IOFns table = FakeTable(4);
    const char16_t name[] = u"C:\\a.png";
    const char16_t base[] = u"http://host/";
    EXPECT_EQ(IoOpen(table, name, 0x130000, 9, base, 0x12), 78);
    // Compares addresses, not text: version 4 must hand over the caller's pointer without making a
    // copy.
    EXPECT_EQ(received.name, name);
    EXPECT_EQ(received.baseUrl, base);
    EXPECT_EQ(received.values[0], 0x130000);
    EXPECT_EQ(received.values[1], 9);
    EXPECT_EQ(received.values[2], 0x12);
}

TEST(IoCallingLayer, EveryOtherVersionGetsNarrowNamesAndOtherArgumentsUnchanged) {
    // Versions on both sides of 4, and zero, show that 4 alone selects UTF-16 rather than some
    // range of versions.
    for (uint16_t version : {3, 5, 0}) {
        SCOPED_TRACE(version);
        IOFns table = FakeTable(version);
        // The format code needs more than 16 bits and the open argument is negative, so a narrowed
        // or unsigned argument on the way would show up.
        EXPECT_EQ(IoCreate(table, u"C:\\new.png", 0x130000, -3, VekHostValue(0x5150), 0x8001), 77);
        EXPECT_EQ(received.narrowName, "C:\\new.png");
        EXPECT_EQ(received.values[0], 0x130000);
        EXPECT_EQ(received.values[1], -3);
        EXPECT_EQ(received.values[2], 0x8001);
        EXPECT_EQ(received.extra, VekHostValue(0x5150));

        // Rebuilding clears the record, so nothing left from the create call can satisfy the
        // checks below.
        table = FakeTable(version);
        EXPECT_EQ(IoOpen(table, u"b.png", 1, 2, u"http://host/dir/", 3), 78);
        EXPECT_EQ(received.narrowName, "b.png");
        EXPECT_EQ(received.narrowBase, "http://host/dir/");  // in the table's character set too
        EXPECT_EQ(received.values[2], 3);

        table = FakeTable(version);
        // An absent base must stay null rather than become an empty string; the result 78 proves
        // that the slot was called.
        EXPECT_EQ(IoOpen(table, u"b.png", 1, 2, nullptr, 3), 78);
        EXPECT_EQ(received.baseUrl, nullptr);

        table = FakeTable(version);
        EXPECT_EQ(IoDelete(table, u"old.png", 42), -4524);
        EXPECT_EQ(received.narrowName, "old.png");
        EXPECT_EQ(received.values[0], 42);
    }
}

TEST(IoCallingLayer, HandleOperationsPassThroughUnchanged) {
    const IOFns table = FakeTable(3);
    char buffer[10];
    EXPECT_EQ(IoClose(table, 5), -4507);
    EXPECT_EQ(IoClose(table, 6), 0);
    EXPECT_EQ(IoWrite(table, 9, buffer, 10), -4509);
    EXPECT_EQ(received.values[0], 9);
    EXPECT_EQ(received.values[1], 10);
    EXPECT_EQ(received.name, buffer);
    EXPECT_EQ(IoRead(table, 9, buffer, 10), 5);
    EXPECT_EQ(IoSeek(table, 11, -20, 2), 1234);
    EXPECT_EQ(received.values[0], 11);
    EXPECT_EQ(received.values[1], -20);
    EXPECT_EQ(received.values[2], 2);
}

// Without memory for the narrow name the slot is not called at all: a call
// with an empty or missing name could reach the wrong stream.
TEST(IoCallingLayer, NoMemoryForTheConvertedNameFailsWithoutCallingTheSlot) {
    IOFns table = FakeTable(3);
    VekMemFailNextMovable(1);
    EXPECT_EQ(IoCreate(table, u"x.png", 0, 0, 0, 0), VEK_E_NO_MEMORY);
    VekMemFailNextMovable(1);
    EXPECT_EQ(IoOpen(table, u"x.png", 0, 0, nullptr, 0), VEK_E_NO_MEMORY);
    VekMemFailNextMovable(1);
    EXPECT_EQ(IoDelete(table, u"x.png", 0), VEK_E_NO_MEMORY);
    // Ends the forced failures before the count is checked, so none can carry over into later
    // code.
    VekMemFailNextMovable(0);
    EXPECT_EQ(received.calls, 0);
    // Version 4 converts nothing and so cannot fail for it.
    table = FakeTable(4);
    VekMemFailNextMovable(1);
    EXPECT_EQ(IoOpen(table, u"x.png", 0, 0, nullptr, 0), 78);
    // The version 4 call used up no failure, so the one still armed has to be cancelled here or it
    // would hit a later allocation.
    VekMemFailNextMovable(0);
}

// A caller's table may leave any slot empty: the calling layer makes no call
// through it and reports the missing operation.
TEST(IoCallingLayer, EmptySlotsGiveMissingFunction) {
    // Covers both the path that converts names and the one that passes them on, since each must
    // notice the empty slot.
    for (uint16_t version : {uint16_t(3), uint16_t(4)}) {
        SCOPED_TRACE(version);
        IOFns table;
        std::memset(&table, 0, sizeof table);
        table.version = version;
        char buffer[4] = {};
        EXPECT_EQ(IoCreate(table, u"x.png", 0, 0, 0, 0), VEK_E_MISSING_FUNCTION);
        EXPECT_EQ(IoOpen(table, u"x.png", 0, 0, nullptr, 0), VEK_E_MISSING_FUNCTION);
        EXPECT_EQ(IoDelete(table, u"x.png", 0), VEK_E_MISSING_FUNCTION);
        EXPECT_EQ(IoClose(table, 1), VEK_E_MISSING_FUNCTION);
        EXPECT_EQ(IoWrite(table, 1, buffer, 4), VEK_E_MISSING_FUNCTION);
        EXPECT_EQ(IoRead(table, 1, buffer, 4), VEK_E_MISSING_FUNCTION);
        EXPECT_EQ(IoSeek(table, 1, 0, 0), VEK_E_MISSING_FUNCTION);
    }
}

// Slots that allocate nothing, for the runs below.
int32_t quietCalls = 0;
int32_t VEK_CALL QuietCreate(const void*, int32_t, int32_t, VekHostValue, int32_t) { return ++quietCalls, 77; }
int32_t VEK_CALL QuietOpen(const void*, int32_t, int32_t, const void*, int32_t) { return ++quietCalls, 78; }
int32_t VEK_CALL QuietDelete(const void*, int32_t) { return ++quietCalls, 0; }

// The calling layer runs inside entry points of the C interface: with any
// one of its memory blocks failing, the call either happens or fails with
// -4500; and it never reaches operator new, so nothing it does can throw.
TEST(IoCallingLayer, NarrowCallsGiveNoMemoryAndNeverUseOperatorNew) {
    IOFns table;
    std::memset(&table, 0, sizeof table);
    table.version = 3;
    table.createFn = QuietCreate;
    table.openFn = QuietOpen;
    table.deleteFn = QuietDelete;
    // Longer than the small buffer inside common std::string implementations, so a conversion
    // through std::string would reach operator new and be caught.
    const char16_t name[] = u"a name long enough to need memory of its own.png";
    int32_t failedAt = 0;
    // Each round makes a later block fail, until a round finishes without meeting the failure. If
    // each of the four conversions (create's name, open's name and base, delete's name) took one
    // block, rounds 0 to 3 would fail and round 4 would end the loop.
    for (int32_t k = 0; k < 1000; ++k) {
        // Results are stored and checked only after disarming, because the test framework's own
        // allocations could otherwise trip the operator new trap.
        int32_t results[3] = {};
        vektest::ThrowingNewArm(0);
        VekMemFailAfter(k);
        results[0] = IoCreate(table, name, 0, 0, 0, 0);
        results[1] = IoOpen(table, name, 0, 0, name, 0);
        results[2] = IoDelete(table, name, 0);
        // Switches the failure off and also tells whether it was reached: a negative answer means
        // that block k was asked for.
        const bool met = VekMemFailAfter(-1) < 0;
        ASSERT_FALSE(vektest::ThrowingNewDisarm()) << "operator new was called; block " << k << " failing";
        for (int32_t r : results) EXPECT_TRUE(r == VEK_E_NO_MEMORY || r == 77 || r == 78 || r == 0) << r;
        if (!met) {
            EXPECT_EQ(results[0], 77);
            EXPECT_EQ(results[1], 78);
            EXPECT_EQ(results[2], 0);
            break;
        }
        // A block that failed must surface in at least one result; three successes here would mean
        // the layer had hidden the failure.
        EXPECT_NE(std::count(results, results + 3, VEK_E_NO_MEMORY), 0) << "block " << k;
        ++failedAt;
    }
    // Without at least one failed round, the loop would have proved nothing about missing memory.
    EXPECT_GT(failedAt, 0);
}

TEST(DriverTables, ZeroedRecordWithVersionAndSevenSlots) {
    const IOFns wide = VekFileTableWide();
    const IOFns narrow = VekFileTableNarrow();
    EXPECT_EQ(wide.version, 4);
    EXPECT_EQ(narrow.version, 3);
    // The reserved parts are checked in both tables, so a field left uninitialised in either one
    // would be noticed.
    for (const IOFns* table : {&wide, &narrow}) {
        EXPECT_EQ(table->reserved, 0);
        for (VekProc slot : table->reservedFns) EXPECT_EQ(slot, nullptr);
    }
    EXPECT_EQ(wide.createFn, &VekFileCreate);
    EXPECT_EQ(wide.deleteFn, &VekFileDelete);
    EXPECT_EQ(wide.openFn, &VekFileOpen);
    EXPECT_EQ(narrow.createFn, &VekFileCreateA);
    EXPECT_EQ(narrow.deleteFn, &VekFileDeleteA);
    EXPECT_EQ(narrow.openFn, &VekFileOpenA);
    // The handle operations are shared: either table's handles work with the other.
    EXPECT_EQ(wide.closeFn, narrow.closeFn);
    EXPECT_EQ(wide.writeFn, narrow.writeFn);
    EXPECT_EQ(wide.readFn, narrow.readFn);
    EXPECT_EQ(wide.seekFn, narrow.seekFn);
    EXPECT_EQ(wide.closeFn, &VekFileClose);
    EXPECT_EQ(wide.writeFn, &VekFileWrite);
    EXPECT_EQ(wide.readFn, &VekFileRead);
    EXPECT_EQ(wide.seekFn, &VekFileSeek);
}

#if defined(_WIN32) && defined(__i386__)
// With 4-byte pointers the seven slots start at offset 4 and end at 4 + 7 * 4 = 32, which puts
// seekFn, the last, at 28. The remaining 52 - 32 = 20 bytes hold the reserved pointers. Callers
// compiled separately rely on these offsets, so fields must not be moved or resized.
TEST(DriverTables, LayoutOfThe32BitRecord) {
    EXPECT_EQ(sizeof(IOFns), 52u);
    EXPECT_EQ(offsetof(IOFns, createFn), 4u);
    EXPECT_EQ(offsetof(IOFns, seekFn), 28u);
    EXPECT_EQ(offsetof(IOFns, reservedFns), 32u);
}
#endif

}  // namespace
}  // namespace vek
