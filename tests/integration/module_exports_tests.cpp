// The driver module as the host finds it: every entry point by name (and, on
// Windows, by its ordinal at the same address), the entry table that the
// setup functions fill, and one function behind both SetIOFns names.
#include <gtest/gtest.h>

#include "driver_fixture.h"

namespace drivertest {
namespace {

// A row lists the routes to one function: its exported name, its ordinal and its position in the
// entry table.
struct Export {
    const char* name;
    // Read only under _WIN32, where exports can also be looked up by number.
    int ordinal;
    int slot;  // -1: not in the entry table
};

// The rows must stay in step with the driver's exports, because an entry point without a row is
// not looked at by the loop below.
const Export EXPORTS[] = {
    {"VekIFSetup", VEKPNG_ORD_IF_SETUP, -1},
    {"VekPngGetName", VEKPNG_ORD_GET_NAME, VEKIF_GET_NAME},
    {"VekPngNew", VEKPNG_ORD_NEW, VEKIF_NEW},
    {"VekPngNew2", VEKPNG_ORD_NEW2, VEKIF_NEW2},
    {"VekPngFree", VEKPNG_ORD_FREE, VEKIF_FREE},
    {"VekPngError", VEKPNG_ORD_ERROR, VEKIF_ERROR},
    {"VekPngDocOpen", VEKPNG_ORD_DOC_OPEN, VEKIF_DOC_OPEN},
    {"VekPngDocClose", VEKPNG_ORD_DOC_CLOSE, VEKIF_DOC_CLOSE},
    {"VekPngDocTags", VEKPNG_ORD_DOC_TAGS, VEKIF_DOC_TAGS},
    {"VekPngDocPageCount", VEKPNG_ORD_DOC_PAGE_COUNT, VEKIF_DOC_PAGE_COUNT},
    {"VekPngDocPageCheck", VEKPNG_ORD_DOC_PAGE_CHECK, VEKIF_DOC_PAGE_CHECK},
    {"VekPngDocPageMove", VEKPNG_ORD_DOC_PAGE_MOVE, VEKIF_DOC_PAGE_MOVE},
    {"VekPngDocPageDelete", VEKPNG_ORD_DOC_PAGE_DELETE, VEKIF_DOC_PAGE_DELETE},
    {"VekPngPageOpen", VEKPNG_ORD_PAGE_OPEN, VEKIF_PAGE_OPEN},
    {"VekPngPageReset", VEKPNG_ORD_PAGE_RESET, VEKIF_PAGE_RESET},
    {"VekPngPageClose", VEKPNG_ORD_PAGE_CLOSE, VEKIF_PAGE_CLOSE},
    {"VekPngPageTags", VEKPNG_ORD_PAGE_TAGS, VEKIF_PAGE_TAGS},
    {"VekPngPageRead", VEKPNG_ORD_PAGE_READ, VEKIF_PAGE_READ},
    {"VekPngPageWrite", VEKPNG_ORD_PAGE_WRITE, VEKIF_PAGE_WRITE},
    {"VekPngPageGetData", VEKPNG_ORD_PAGE_GET_DATA, VEKIF_PAGE_GET_DATA},
    {"VekPngSetIOFns", VEKPNG_ORD_SET_IOFNS, VEKIF_SET_IOFNS},
    {"VekPngGetIOFns", VEKPNG_ORD_GET_IOFNS, VEKIF_GET_IOFNS},
    {"VekPngGetFormatCount", VEKPNG_ORD_GET_FORMAT_COUNT, VEKIF_GET_FORMAT_COUNT},
    {"VekPngGetFormatName", VEKPNG_ORD_GET_FORMAT_NAME, VEKIF_GET_FORMAT_NAME},
    {"VekPngSetIOFnsW", VEKPNG_ORD_SET_IOFNS_W, VEKIF_SET_IOFNS_W},
    {"VekPngGetIOFnsW", VEKPNG_ORD_GET_IOFNS_W, VEKIF_GET_IOFNS_W},
    {"VekPngGetFormatNameW", VEKPNG_ORD_GET_FORMAT_NAME_W, VEKIF_GET_FORMAT_NAME_W},
    {"VekIFSetupEx", VEKPNG_ORD_IF_SETUP_EX, -1},
};

class ModuleExports : public ::testing::Test {
protected:
    // If loading failed, the driver's own error text is printed and gtest does not run the test
    // body.
    void SetUp() override { ASSERT_TRUE(TheDriver().error.empty()) << TheDriver().error; }
    static const vekhost::Module& module() { return TheDriver().module; }
};

TEST_F(ModuleExports, EveryEntryPointByNameOrdinalAndSlot) {
    for (const Export& e : EXPORTS) {
        // Adds the export's name to each failure in this round, since the checks themselves print
        // only addresses.
        SCOPED_TRACE(e.name);
        VekProc byName = vekhost::FindProc(module(), e.name);
        // Ends the test at the first missing name; the comparisons below need a real address to
        // mean anything.
        ASSERT_NE(byName, nullptr);
#ifdef _WIN32
        EXPECT_EQ(vekhost::FindProcByOrdinal(module(), e.ordinal), byName) << "ordinal " << e.ordinal;
#endif
        // Rows with -1 are reachable by name and ordinal only, and must not be used as an index.
        if (e.slot >= 0) {
            EXPECT_EQ(TheDriver().table[e.slot], byName) << "slot " << e.slot;
        }
    }
}

TEST_F(ModuleExports, SetIOFnsIsOneFunctionUnderBothNames) {
    VekProc narrow = vekhost::FindProc(module(), "VekPngSetIOFns");
    ASSERT_NE(narrow, nullptr);
    // Both lookups must give one address; narrow was checked against null, so two failed lookups
    // cannot pass as equal.
    EXPECT_EQ(vekhost::FindProc(module(), "VekPngSetIOFnsW"), narrow);
    EXPECT_EQ(TheDriver().table[VEKIF_SET_IOFNS_W], TheDriver().table[VEKIF_SET_IOFNS]);
}

// VekIFSetupEx fills the 23 slots every host table has, then those of the
// three later slots that fit the table's size; the rest stay as they were.
TEST_F(ModuleExports, SetupFillsAsManySlotsAsTheTableHas) {
    auto setupEx = reinterpret_cast<VekIFSetupExFn>(vekhost::FindProc(module(), "VekIFSetupEx"));
    auto setup = reinterpret_cast<VekIFSetupFn>(vekhost::FindProc(module(), "VekIFSetup"));
    ASSERT_NE(setupEx, nullptr);
    ASSERT_NE(setup, nullptr);
    // Marks slots that the driver has not written. Any address that no driver entry can have would
    // do, and this one belongs to the test program.
    VekProc sentinel = reinterpret_cast<VekProc>(&TheDriver);

    // From the smallest table accepted, with 23 slots, up to one that has room for all three later
    // slots.
    for (int32_t count : {23, 24, 25, 26}) {
        SCOPED_TRACE(count);
        // The additional last element catches a write beyond the table, even at the largest count.
        VekProc table[VEKIF_SLOT_COUNT + 1];
        // Each round starts from a fully marked table, so a slot is seen as filled only if this
        // call filled it.
        for (auto& slot : table) slot = sentinel;
        int32_t number = 0;
        ASSERT_EQ(setupEx(&number, table, count), 0);
        EXPECT_EQ(number, 99);
        for (int slot = 0; slot <= VEKIF_SLOT_COUNT; ++slot) {
            // For count 23 the slots 0 to 22 must be filled and 23 onwards left alone. The test
            // against VEKIF_SLOT_COUNT keeps the extra element from being looked up in the
            // driver's table.
            if (slot < count && slot < VEKIF_SLOT_COUNT) {
                EXPECT_EQ(table[slot], TheDriver().table[slot]) << "slot " << slot;
            } else {
                EXPECT_EQ(table[slot], sentinel) << "slot " << slot;
            }
        }
    }

    VekProc table[VEKIF_SLOT_COUNT];
    for (auto& slot : table) slot = sentinel;
    int32_t number = 0;
    // VekIFSetup takes no table size, so it cannot know about room for later slots and must leave
    // them unwritten, even though this table has them.
    ASSERT_EQ(setup(&number, table), 0);
    EXPECT_EQ(number, 99);
    EXPECT_EQ(table[VEKIF_GET_FORMAT_NAME], TheDriver().table[VEKIF_GET_FORMAT_NAME]);
    EXPECT_EQ(table[VEKIF_GET_IOFNS_W], sentinel);

    // A table said to be smaller than the 23 slots every host has is refused untouched.
    for (auto& slot : table) slot = sentinel;
    // Reset, because the 99 from the previous call would hide whether the refused call wrote a
    // number.
    number = 0;
    // Just below the limit of 23, so a check that is off by one would show here.
    EXPECT_EQ(setupEx(&number, table, 22), VEK_E_INVALID_PARAM);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(table[0], sentinel);
}

}  // namespace
}  // namespace drivertest
