// The driver module as the host finds it: every entry point by name (and, on
// Windows, by its ordinal at the same address), the entry table that the
// setup functions fill, and one function behind both SetIOFns names.
#include <gtest/gtest.h>

#include "driver_fixture.h"

#include "common/error_text.h"
#include "driver_strings.h"

#ifdef _WIN32
#include <windows.h>

#include <cstring>
#endif

namespace drivertest {
namespace {

// One row per exported name. It ties together the ways a host can reach the same function, so a
// test can look each one up and compare the addresses.
struct Export {
    const char* name;
    // Compared only in Windows builds; elsewhere the value is filled in but not read.
    int ordinal;
    int slot;  // -1: not in the entry table
};

// Of the 28 rows, 26 have a table slot, and the two setup functions carry -1. The tests walk only
// this list, so a new export is not checked until it gets a row here.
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
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to use the
    // module or table of a driver that failed to load.
    void SetUp() override { ASSERT_TRUE(TheDriver().error.empty()) << TheDriver().error; }
    static const vekhost::Module& module() { return TheDriver().module; }
};

// The address found by name is the reference; the ordinal and the table slot must both lead to
// that same address.
TEST_F(ModuleExports, EveryEntryPointByNameOrdinalAndSlot) {
    for (const Export& e : EXPORTS) {
        SCOPED_TRACE(e.name);
        VekProc byName = vekhost::FindProc(module(), e.name);
        // This has to stop the test: with a null reference, an ordinal lookup that also failed
        // would compare equal and pass.
        ASSERT_NE(byName, nullptr);
#ifdef _WIN32
        EXPECT_EQ(vekhost::FindProcByOrdinal(module(), e.ordinal), byName) << "ordinal " << e.ordinal;
#endif
        // The two setup functions have slot -1, which would index in front of the table.
        if (e.slot >= 0) {
            EXPECT_EQ(TheDriver().table[e.slot], byName) << "slot " << e.slot;
        }
    }
}

TEST_F(ModuleExports, SetIOFnsIsOneFunctionUnderBothNames) {
    VekProc narrow = vekhost::FindProc(module(), "VekPngSetIOFns");
    ASSERT_NE(narrow, nullptr);
    // Since narrow is known not to be null, equality also proves that the W name is exported.
    EXPECT_EQ(vekhost::FindProc(module(), "VekPngSetIOFnsW"), narrow);
    // Compares the two slots with each other only; that they match the exported address is covered
    // by the test that walks EXPORTS.
    EXPECT_EQ(TheDriver().table[VEKIF_SET_IOFNS_W], TheDriver().table[VEKIF_SET_IOFNS]);
}

// VekIFSetupEx fills the 23 slots every host table has, then those of the
// three later slots that fit the table's size; the rest stay as they were.
TEST_F(ModuleExports, SetupFillsAsManySlotsAsTheTableHas) {
    auto setupEx = reinterpret_cast<VekIFSetupExFn>(vekhost::FindProc(module(), "VekIFSetupEx"));
    auto setup = reinterpret_cast<VekIFSetupFn>(vekhost::FindProc(module(), "VekIFSetup"));
    ASSERT_NE(setupEx, nullptr);
    ASSERT_NE(setup, nullptr);
    // The address of a function in the test program itself: it is not null and differs from the
    // driver's entries, so an untouched slot can be told from a filled one. It is only compared,
    // not called.
    VekProc sentinel = reinterpret_cast<VekProc>(&TheDriver);

    for (int32_t count : {23, 24, 25, 26}) {
        SCOPED_TRACE(count);
        // One element more than the table has slots, so that a write just past the end lands in a
        // checked element.
        VekProc table[VEKIF_SLOT_COUNT + 1];
        for (auto& slot : table) slot = sentinel;
        // Starts at 0 so that the 99 expected below must have been written by the call.
        int32_t number = 0;
        ASSERT_EQ(setupEx(&number, table, count), 0);
        EXPECT_EQ(number, 99);
        // The <= is deliberate: the last round looks at the extra element.
        for (int slot = 0; slot <= VEKIF_SLOT_COUNT; ++slot) {
            // With count 24, slots 0 to 23 must match the driver's own table and slot 24 onwards
            // must still hold the sentinel. The second condition keeps the extra element out of
            // the first branch, where it would index past the driver's table.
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
    // This older form is given no size, so it must stop after the slots that every host table has;
    // a W slot therefore stays at the sentinel.
    ASSERT_EQ(setup(&number, table), 0);
    EXPECT_EQ(number, 99);
    EXPECT_EQ(table[VEKIF_GET_FORMAT_NAME], TheDriver().table[VEKIF_GET_FORMAT_NAME]);
    EXPECT_EQ(table[VEKIF_GET_IOFNS_W], sentinel);

    // A table said to be smaller than the 23 slots every host has is refused untouched.
    for (auto& slot : table) slot = sentinel;
    // Cleared again because the call above left 99 in it.
    number = 0;
    // 22 is one less than the smallest size accepted in the loop above.
    EXPECT_EQ(setupEx(&number, table, 22), VEK_E_INVALID_PARAM);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(table[0], sentinel);
}

// The driver's name and version line from the host's point of view: through
// its format entry points, its string table and, on Windows, its version
// resource. On POSIX the module's note of texts stands for the string table.
TEST_F(ModuleExports, StringTableAndVersionResource) {
    const std::string nameLine = "vekpng " VEKPNG_VERSION_STRING ": Portable Network Graphics file driver";
    EXPECT_EQ(vekhost::LoadedModuleString("vekpng", 1), nameLine);
    EXPECT_EQ(vekhost::LoadedModuleString("vekpng", 15001), "Unsupported PNG bit depth.");
    EXPECT_EQ(vekhost::LoadedModuleString("vekpng", 2), "");
    EXPECT_EQ(vekhost::LoadedModuleString("vekpng", -1), "");
    EXPECT_EQ(vekhost::LoadedModuleString("zrtiffn", 1), "") << "only the driver carries these texts";
    EXPECT_STREQ(vekhost::ErrorText(VEK_E_BIT_DEPTH), "Unsupported PNG bit depth.");
    EXPECT_EQ(vekhost::LoadedModuleString("vekpng", 15002), "PNG checksum mismatch.");
    EXPECT_STREQ(vekhost::ErrorText(VEK_E_CHECKSUM), "PNG checksum mismatch.");
    EXPECT_EQ(vekhost::DriverNameLine(), nameLine);
#ifdef _WIN32
    HMODULE module = reinterpret_cast<HMODULE>(TheDriver().module.handle);
    HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16));  // VS_VERSION_INFO, RT_VERSION
    ASSERT_NE(info, nullptr);
    DWORD size = SizeofResource(module, info);
    const unsigned char* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(module, info)));
    ASSERT_NE(bytes, nullptr);
    bool found = false;
    for (DWORD at = 0; at + 40 <= size && !found; at += 4) {
        uint32_t word, ms, ls, flagsMask, flags;
        std::memcpy(&word, bytes + at, 4);
        if (word != 0xFEEF04BD) continue;  // the fixed part's signature
        std::memcpy(&ms, bytes + at + 8, 4);
        std::memcpy(&ls, bytes + at + 12, 4);
        std::memcpy(&flagsMask, bytes + at + 24, 4);
        std::memcpy(&flags, bytes + at + 28, 4);
        EXPECT_EQ(ms, uint32_t(VEKPNG_VERSION_MAJOR << 16 | VEKPNG_VERSION_MINOR));
        EXPECT_EQ(ls, uint32_t(VEKPNG_VERSION_PATCH << 16));
        // A build between releases is marked as a pre-release.
        const bool release = std::string(VEKPNG_VERSION_STRING).find('-') == std::string::npos;
        EXPECT_EQ(flags & flagsMask & VS_FF_PRERELEASE, release ? 0u : DWORD(VS_FF_PRERELEASE));
        found = true;
    }
    EXPECT_TRUE(found);
    // The version texts are the version string, "-dev" and all: UTF-16 after
    // each key and its terminator, padded to 4 bytes.
    auto utf16 = [](const char* ascii) {
        std::string out;
        for (; *ascii; ++ascii) out += std::string{*ascii, '\0'};
        return out + std::string(2, '\0');
    };
    const std::string resource(reinterpret_cast<const char*>(bytes), size);
    for (const char* key : {"FileVersion", "ProductVersion"}) {
        const size_t at = resource.find(utf16(key));
        ASSERT_NE(at, std::string::npos) << key;
        const size_t value = (at + utf16(key).size() + 3) & ~size_t(3);
        EXPECT_EQ(resource.substr(value, utf16(VEKPNG_VERSION_STRING).size()), utf16(VEKPNG_VERSION_STRING)) << key;
    }
#endif
    char name[VEKPNG_NAME_BUFFER_SIZE];
    EXPECT_EQ(reinterpret_cast<VekPngGetNameFn>(TheDriver().table[VEKIF_GET_NAME])(name), 0);
    EXPECT_STREQ(name, "Portable Network Graphics Format (*.PNG)");
    uint16_t field = 7;
    int32_t formats = 0;
    EXPECT_EQ(reinterpret_cast<VekPngGetFormatCountFn>(TheDriver().table[VEKIF_GET_FORMAT_COUNT])(
                  VekHostValue(&formats), 0, &field),
              1);
    EXPECT_EQ(field, 0);
}

}  // namespace
}  // namespace drivertest
