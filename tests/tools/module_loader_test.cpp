// The host helpers load modules by full path only. A directory that is not
// one (empty, as when the program's own cannot be told, or relative) is
// refused rather than left to the system's search order, which would take a
// module from the current directory or along the search path.
#include <gtest/gtest.h>

#include <string>

#include "common/module_loader.h"

namespace {

TEST(ModuleLoader, OnlyFullPathsAreLoaded) {
    for (const char* directory : {"", "bin/", "./", ".\\", "relative\\dir\\"}) {
        SCOPED_TRACE(directory);
        vekhost::Module module;
        std::string error;
        EXPECT_FALSE(vekhost::LoadModuleFrom(directory, "vekpng", module, &error));
        EXPECT_EQ(module.handle, nullptr);
        EXPECT_NE(error.find("not a full path"), std::string::npos) << error;
        vekhost::UnloadModule(module);
    }
    vekhost::Module module;
    std::string error;
    EXPECT_TRUE(vekhost::LoadModuleFrom(vekhost::ProgramDirectory(), "vekpng", module, &error)) << error;
    vekhost::UnloadModule(module);
    EXPECT_TRUE(vekhost::LoadModule("vekpng", module, &error)) << error;
    vekhost::UnloadModule(module);
}

}  // namespace
