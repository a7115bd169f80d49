// Modules the driver loads for itself: a bare base name, mapped to the
// system's file name and loaded from the driver's own directory only (here
// the test program's, which holds the core and the memory-stream module).
#include <gtest/gtest.h>

#include "platform/modules.h"

namespace vek {
namespace {

TEST(DriverModules, OnlyPlainBaseNamesAreModuleNames) {
    const struct {
        const char16_t* base;
        bool plain;
    } cases[] = {
        {u"zrramn", true},     {u"zr.ramn", true},  {u"", false},           {u".", false},
        {u"..", false},        {u"../zrramn", false}, {u"sub/zrramn", false}, {u"sub\\zrramn", false},
        {u"C:zrramn", false},  {u"zr\tamn", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlatformIsPlainModuleBase(c.base), c.plain) << std::u16string(c.base).size();
    }
    EXPECT_FALSE(PlatformIsPlainModuleBase(nullptr));
    EXPECT_TRUE(PlatformIsPlainModuleBase(std::u16string(64, u'm').c_str()));
    EXPECT_FALSE(PlatformIsPlainModuleBase(std::u16string(65, u'm').c_str()));
}

TEST(DriverModules, BareNameLoadsTheSystemsFileBesideTheDriver) {
    PlatformModule module = PlatformLoadDriverModule(u"zrramn");  // zrramn.dll or libzrramn.so
    ASSERT_NE(module, nullptr);
    EXPECT_NE(PlatformModuleProc(module, "RIOGetIOFuncsW"), nullptr);
    EXPECT_EQ(PlatformModuleProc(module, "NoSuchExport"), nullptr);
    PlatformUnloadModule(module);

    EXPECT_EQ(PlatformLoadDriverModule(u"vekio_no_such_module"), nullptr);
    // The same file by a path of its own is refused: only bases are names.
    EXPECT_EQ(PlatformLoadDriverModule(u"../bin/zrramn"), nullptr);
    EXPECT_EQ(PlatformModuleProc(nullptr, "RIOGetIOFuncsW"), nullptr);
    PlatformUnloadModule(nullptr);
}

}  // namespace
}  // namespace vek
