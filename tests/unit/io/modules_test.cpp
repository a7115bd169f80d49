#include <gtest/gtest.h>

#include "platform/modules.h"

namespace vek {
namespace {

TEST(LoadedModules, ModuleThatIsNotLoadedIsNotLoadedForTheLookup) {
    EXPECT_EQ(PlatformFindLoadedProc("vekio_no_such_module", "Anything"), nullptr);
    // A second look still finds nothing: the first did not load it either.
    EXPECT_EQ(PlatformFindLoadedProc("vekio_no_such_module", "Anything"), nullptr);
    EXPECT_EQ(PlatformFindLoadedProc(nullptr, "Anything"), nullptr);
}

#ifdef _WIN32
TEST(LoadedModules, FindsFunctionsOfALoadedModuleByName) {
    EXPECT_NE(PlatformFindLoadedProc("kernel32", "GetProcAddress"), nullptr);
    EXPECT_EQ(PlatformFindLoadedProc("kernel32", "NoSuchFunctionAnywhere"), nullptr);
    EXPECT_EQ(PlatformFindLoadedProc("kernel32", nullptr), nullptr);
}
#endif

}  // namespace
}  // namespace vek
