// Instances through the loaded module: the state of a new instance, the
// document tag list it makes or borrows, and the exchange of its I/O table.
#include <gtest/gtest.h>

#include <cstring>

#include "driver_fixture.h"

namespace drivertest {
namespace {

// Compares every byte, so the version, the reserved field and any padding count as well as the
// function pointers; true means the table was carried over whole.
bool SameTable(const IOFns& a, const IOFns& b) { return std::memcmp(&a, &b, sizeof(IOFns)) == 0; }

TEST_F(DriverTest, NewInstanceHasNoDocumentAndItsOwnTags) {
    PngInstance* fresh = nullptr;
    ASSERT_EQ(driver().New(&fresh), 0);
    EXPECT_EQ(driver().Error(fresh), 0);
    EXPECT_EQ(driver().PageCount(fresh), 1);
    EXPECT_EQ(fresh->handle, -1);
    EXPECT_EQ(fresh->fileFormatTag, nullptr);

    VektTagList list = driver().DocTags(fresh);
    ASSERT_NE(list, nullptr);
    // The file name and the open flags, both looked up below, account for the whole count, so a
    // new instance's list holds no other tag.
    EXPECT_EQ(VektTagListCount(list), 2);
    VektTag name = VektTagListFind(list, VEKT_FILE_NAME);
    ASSERT_NE(name, nullptr);
    // The count starts at -1 so that the 0 expected below can only have been written by the call.
    int32_t type = 0, count = -1;
    EXPECT_EQ(VektTagGetType(name, &type), 0);
    EXPECT_EQ(type, VEKT_ASCII);
    EXPECT_EQ(VektTagGetCount(name, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(GetLong(list, VEKT_OPEN_FLAGS), 2);

    // Starts at 0, so the 1 expected below shows that the check wrote to it; the next call shows
    // that the pointer may also be null, with the same result.
    int32_t flag = 0;
    EXPECT_EQ(driver().PageCheck(fresh, &flag), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(driver().PageCheck(fresh, nullptr), 1);
    EXPECT_EQ(driver().Free(fresh), 0);
}

TEST_F(DriverTest, New2BorrowsTheHostsListAndCapturesFileFormat) {
    VektTagList list = nullptr;
    ASSERT_EQ(VektTagListCreate(&list), 0);
    SetLong(list, VEKT_FILE_FORMAT, 0);
    PngInstance* borrowed = nullptr;
    ASSERT_EQ(driver().New2(&borrowed, list), 0);
    EXPECT_EQ(driver().DocTags(borrowed), list);
    // The instance keeps the host's own tag, not a copy, so the pointer is good only while the
    // list lives.
    EXPECT_EQ(borrowed->fileFormatTag, VektTagListFind(list, VEKT_FILE_FORMAT));
    EXPECT_EQ(borrowed->handle, -1);
    // The instance goes before the list, since it holds pointers into it.
    EXPECT_EQ(driver().Free(borrowed), 0);
    // The list is the host's: still there, with its tag.
    EXPECT_EQ(VektTagListCount(list), 1);
    EXPECT_NE(VektTagListFind(list, VEKT_FILE_FORMAT), nullptr);
    VektTagListDestroy(list);
}

TEST_F(DriverTest, DefaultTableIsGivenToNarrowCallersInItsNarrowForm) {
    PngInstance* fresh = nullptr;
    ASSERT_EQ(driver().New(&fresh), 0);
    IOFns narrow, wide;
    // Filled with a non-zero pattern so that a field the getter skips cannot pass for the zeros
    // and nulls expected below.
    std::memset(&narrow, 0xCC, sizeof narrow);
    std::memset(&wide, 0xCC, sizeof wide);
    ASSERT_EQ(driver().GetIOFns(fresh, &narrow), 0);
    ASSERT_EQ(driver().GetIOFnsW(fresh, &wide), 0);

    EXPECT_EQ(wide.version, 4);
    EXPECT_EQ(narrow.version, 3);
    EXPECT_EQ(narrow.reserved, 0);
    for (const IOFns* t : {&narrow, &wide}) {
        EXPECT_NE(t->createFn, nullptr);
        EXPECT_NE(t->deleteFn, nullptr);
        EXPECT_NE(t->openFn, nullptr);
        for (VekProc p : t->reservedFns) EXPECT_EQ(p, nullptr);
    }
    // The name-taking operations differ; the handle operations are shared.
    EXPECT_NE(narrow.createFn, wide.createFn);
    EXPECT_NE(narrow.deleteFn, wide.deleteFn);
    EXPECT_NE(narrow.openFn, wide.openFn);
    EXPECT_EQ(narrow.closeFn, wide.closeFn);
    EXPECT_EQ(narrow.writeFn, wide.writeFn);
    EXPECT_EQ(narrow.readFn, wide.readFn);
    EXPECT_EQ(narrow.seekFn, wide.seekFn);
    // The equalities above would also hold for two null slots; this rules that out for seek.
    EXPECT_NE(narrow.seekFn, nullptr);
    driver().Free(fresh);
}

TEST_F(DriverTest, TableThatWasSetComesBackUnchangedFromBothGetters) {
    // The default tables carry 4 and 3, and 5 is neither, so a getter that converted by version
    // would alter at least one of these.
    for (uint16_t version : {4, 3, 5}) {
        SCOPED_TRACE(version);
        IOFns set = vekhost::MemoryStreamTable(version);
        set.reserved = 0x1234;  // copied as it is, never read
        ASSERT_EQ(driver().SetIOFns(instance, set), 0);
        EXPECT_EQ(instance->defaultIoTable, 0);
        IOFns got, gotW;
        ASSERT_EQ(driver().GetIOFns(instance, &got), 0);
        ASSERT_EQ(driver().GetIOFnsW(instance, &gotW), 0);
        EXPECT_TRUE(SameTable(got, set));
        EXPECT_TRUE(SameTable(gotW, set));
    }
    // Even the driver's own wide table, once a host has set it, is given back as set.
    PngInstance* fresh = nullptr;
    ASSERT_EQ(driver().New(&fresh), 0);
    IOFns own;
    ASSERT_EQ(driver().GetIOFnsW(fresh, &own), 0);
    // The instance that made this table would give narrow callers version 3; set on another
    // instance, it must reach them still as version 4 with the wide functions.
    ASSERT_EQ(driver().SetIOFns(instance, own), 0);
    IOFns got;
    ASSERT_EQ(driver().GetIOFns(instance, &got), 0);
    EXPECT_TRUE(SameTable(got, own));
    driver().Free(fresh);
}

TEST_F(DriverTest, NullArgumentsAreRefused) {
    EXPECT_EQ(driver().New(nullptr), VEK_E_INVALID_PARAM);
    EXPECT_EQ(driver().New2(nullptr, tags), VEK_E_INVALID_PARAM);
    // Unlike the calls around it, freeing null counts as success.
    EXPECT_EQ(driver().Free(nullptr), 0);
    EXPECT_EQ(driver().DocOpen(nullptr), VEK_E_INVALID_PARAM);
    EXPECT_EQ(driver().DocTags(nullptr), nullptr);
    EXPECT_EQ(driver().GetIOFns(instance, nullptr), VEK_E_INVALID_PARAM);
    // Goes through the raw slot because the fixture's SetIOFns takes a table, not a pointer, and
    // so cannot pass null.
    EXPECT_EQ(driver().Slot<VekPngSetIOFnsFn>(VEKIF_SET_IOFNS)(instance, nullptr), VEK_E_INVALID_PARAM);
    // The refusals above are told only by their return values; the instance's own error stays 0.
    EXPECT_EQ(driver().Error(instance), 0);
}

}  // namespace
}  // namespace drivertest
