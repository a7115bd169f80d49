// A host that unloads idle drivers loads and frees the DLL again and again.
// Nothing may stay behind per cycle: thread-local slots least of all, of
// which a process has 1,088 (the driver's thread runtime once took two a
// load and never gave them back).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "loaded_driver.h"
#include "png_bytes.h"
#include "skewed_call.h"
#include "vekpng/host.h"
#include "vekpng/localisation.h"
#include "vekpng/vekpng.h"

namespace wintest {
namespace {

namespace fs = std::filesystem;

// The lowest thread-local slot free now: it grows with every slot taken and kept.
DWORD LowestFreeSlot() {
    const DWORD slot = TlsAlloc();
    if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
    return slot;
}

void SetLong(VektTagList list, int32_t id, int32_t value) {
    VektTag tag = VektTagCreate(id, VEKT_LONG, 0);
    VektTagListAdd(list, tag);
    VektTagSetValue(tag, value);
}

TEST(LoadCycles, TwoThousandCyclesLeaveNoThreadSlotBehind) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const fs::path file = fs::temp_directory_path() / ("vekpng-cycles-" + std::to_string(stamp) + ".png");
    const Bytes filtered = {1, 10, 20, 30, 2, 1, 1, 1};  // two gray rows of 3: Sub, then Up
    {
        const Bytes png = StoredPng(3, 2, 0, filtered);
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    const Bytes expected = {10, 30, 60, 11, 31, 61};
    // The host's own libraries stay loaded, as they do in a host's process:
    // the tag library and the localisation library (a call makes this
    // program import it). What is counted is the driver's load and unload.
    LocClearTranslations();
    const SkewedCaller call{0};
    // Counted from the second cycle on: the first loads what then stays for
    // the life of the process (the memory-stream module).
    DWORD before = 0;
    for (int cycle = 0; cycle < 2000; ++cycle) {
        if (cycle == 1) before = LowestFreeSlot();
        LoadedDriver driver;
        ASSERT_TRUE(driver.Loaded()) << "cycle " << cycle << ": " << driver.error;
        VekProc table[VEKIF_SLOT_COUNT] = {};
        int32_t number = 0;
        ASSERT_EQ(call(driver["VekIFSetupEx"], &number, table, int32_t(VEKIF_SLOT_COUNT)), 0);

        // A document read, and a stream of the memory-stream module.
        VektTagList list = nullptr;
        ASSERT_EQ(VektTagListCreate(&list), 0);
        VektTag name = VektTagCreate(VEKT_FILE_NAME, VEKT_ASCII, 0);
        VektTagListAdd(list, name);
        VektTagSetText(name, file.string().c_str());
        SetLong(list, VEKT_FILE_FORMAT, VEKPNG_FORMAT_CODE);
        SetLong(list, VEKT_OPEN_ARGUMENT, 0);
        SetLong(list, VEKT_BASE_URL, 0);
        SetLong(list, VEKT_OPEN_FLAGS, 0);
        PngInstance* instance = nullptr;
        ASSERT_EQ(call(table[VEKIF_NEW2], &instance, list), 0);
        ASSERT_EQ(call(table[VEKIF_DOC_OPEN], instance), 0) << "cycle " << cycle;
        PngPage* page = nullptr;
        ASSERT_EQ(call(table[VEKIF_PAGE_OPEN], instance, &page, 1, 0), 0);
        uint8_t rows[6] = {};
        ASSERT_EQ(call(table[VEKIF_PAGE_READ], page, rows, 6u), 6);
        ASSERT_EQ(Bytes(rows, rows + 6), expected) << "cycle " << cycle;
        EXPECT_EQ(call(table[VEKIF_PAGE_CLOSE], page), 0);
        IOFns io = {};
        ASSERT_EQ(call(table[VEKIF_GET_IOFNS_W], instance, &io), 0);
        const int32_t stream = call(io.createFn, u"mem:cycle", 0, 0, 0, 0);
        ASSERT_GT(stream, 0) << "cycle " << cycle;
        EXPECT_EQ(call(io.writeFn, stream, "abc", 3), 0);
        EXPECT_EQ(call(io.closeFn, stream), 0);
        EXPECT_EQ(call(io.deleteFn, u"mem:cycle", 0), 0);
        EXPECT_EQ(call(table[VEKIF_FREE], instance), 0);
        VektTagListDestroy(list);
    }
    EXPECT_EQ(LowestFreeSlot(), before) << "thread-local slots were taken and kept";
    std::error_code ignored;
    fs::remove(file, ignored);
}

}  // namespace
}  // namespace wintest
