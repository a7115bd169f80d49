// A process in which the compiler's own unwinder DLL (libgcc_s_dw2-1.dll,
// which many 32-bit plugins bring) was loaded before the driver. The
// driver's start-up code then hands its unwind tables to that DLL, so an
// exception thrown and caught inside the driver would find no handler and
// end the process. Every failure must still come back as a result code.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "common/module_loader.h"
#include "loaded_driver.h"
#include "skewed_call.h"
#include "vekpng/host.h"
#include "vekpng/vekpng.h"

namespace wintest {
namespace {

TEST(CompilerRuntimeLoadedFirst, DocumentOpenReportsMissingTags) {
    // Copied beside the tests at build time, with the thread library it needs.
    const std::string runtime = vekhost::ProgramDirectory() + "gcc_runtime\\libgcc_s_dw2-1.dll";
    HMODULE gcc = LoadLibraryExA(runtime.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(gcc, nullptr) << runtime << ": error " << GetLastError();
    {
        LoadedDriver driver;
        ASSERT_TRUE(driver.Loaded()) << driver.error;
        const SkewedCaller call{0};
        VektTagList list = nullptr;
        ASSERT_EQ(VektTagListCreate(&list), 0);
        PngInstance* instance = nullptr;
        ASSERT_EQ(call(driver["VekPngNew2"], &instance, list), 0);
        // No FileName tag, then a name and none of the other open parameters.
        EXPECT_EQ(call(driver["VekPngDocOpen"], instance), VEK_E_MISSING_TAG);
        VektTag name = VektTagCreate(VEKT_FILE_NAME, VEKT_ASCII, 0);
        ASSERT_EQ(VektTagListAdd(list, name), 0);
        ASSERT_EQ(VektTagSetText(name, "no-such-file.png"), 0);
        EXPECT_EQ(call(driver["VekPngDocOpen"], instance), VEK_E_MISSING_TAG);
        EXPECT_EQ(call(driver["VekPngError"], instance), VEK_E_MISSING_TAG);
        EXPECT_EQ(call(driver["VekPngFree"], instance), 0);
        VektTagListDestroy(list);
    }
    FreeLibrary(gcc);
}

}  // namespace
}  // namespace wintest
