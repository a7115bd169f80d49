// A caller's I/O table with empty slots, through the loaded module: the
// driver never calls through an empty slot, it reports the missing
// operation (-4518) and goes on working with the slots that are there.
#include <gtest/gtest.h>

#include <vector>

#include "driver_fixture.h"

namespace drivertest {
namespace {

// The in-memory table with one slot cleared, and what document open of an
// existing PNG then gives: 0 when the slot is not needed, -4518 when the
// open itself is missing, and some failure (the codec reports failed reads
// and seeks in its own terms) when reads or seeks are.
struct EmptySlotCase {
    const char* slot;
    void (*clear)(IOFns& table);
    int32_t expected;  // 1: any negative code
};

class CallerTableTest : public DriverTest {};

TEST_F(CallerTableTest, EmptySlotsAreNeverCalled) {
    const EmptySlotCase cases[] = {
        {"open", [](IOFns& t) { t.openFn = nullptr; }, VEK_E_MISSING_FUNCTION},
        {"create", [](IOFns& t) { t.createFn = nullptr; }, 0},
        {"delete", [](IOFns& t) { t.deleteFn = nullptr; }, 0},
        {"write", [](IOFns& t) { t.writeFn = nullptr; }, 0},
        {"read", [](IOFns& t) { t.readFn = nullptr; }, 1},
        {"seek", [](IOFns& t) { t.seekFn = nullptr; }, 1},
        {"close", [](IOFns& t) { t.closeFn = nullptr; }, 0},
    };
    for (const EmptySlotCase& c : cases) {
        SCOPED_TRACE(c.slot);
        vekhost::MemoryStreamPut("doc.png", TinyPng());
        IOFns table = vekhost::MemoryStreamTable(4);
        c.clear(table);
        ASSERT_EQ(driver().SetIOFns(instance, table), 0);
        SetName(tags, "doc.png");
        SetParams(tags, DocParams());
        const int32_t rc = driver().DocOpen(instance);
        if (c.expected == 1) {
            EXPECT_LT(rc, 0);
        } else {
            EXPECT_EQ(rc, c.expected);
        }
        // Without a close slot the stream stays with its table; the instance
        // forgets it all the same.
        EXPECT_EQ(driver().DocClose(instance), 0);
        EXPECT_LT(instance->handle, 0);
        vekhost::MemoryStreamReset();
    }
}

}  // namespace
}  // namespace drivertest
