// The DLL loaded by name from the test's own directory for the length of a
// scope, as a host that loads and unloads its drivers does, with its exports
// found by name.
#pragma once

#include <string>

#include "common/module_loader.h"

namespace wintest {

struct LoadedDriver {
    LoadedDriver() { vekhost::LoadModule("vekpng", module, &error); }
    ~LoadedDriver() { vekhost::UnloadModule(module); }
    LoadedDriver(const LoadedDriver&) = delete;
    LoadedDriver& operator=(const LoadedDriver&) = delete;

    bool Loaded() const { return module.handle != nullptr; }
    VekProc operator[](const char* exportName) const { return vekhost::FindProc(module, exportName); }

    vekhost::Module module;
    std::string error;
};

}  // namespace wintest
