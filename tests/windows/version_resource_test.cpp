// The fixed part of the version resources of the DLLs built here: a 32-bit
// Windows DLL says so (FILEOS, FILETYPE), as file properties and installers
// read it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/module_loader.h"

namespace wintest {
namespace {

TEST(VersionResources, TheDllsSayTheyAreWindowsDlls) {
    for (const char* file : {"vekpng.dll", "zrtiffn.dll"}) {
        SCOPED_TRACE(file);
        const std::string path = vekhost::ProgramDirectory() + file;
        DWORD unused = 0;
        const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &unused);
        ASSERT_GT(size, 0u);
        std::vector<char> block(size);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
        ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        EXPECT_EQ(fixed->dwFileOS, DWORD(VOS_NT_WINDOWS32));
        EXPECT_EQ(fixed->dwFileType, DWORD(VFT_DLL));
    }
}

}  // namespace
}  // namespace wintest
