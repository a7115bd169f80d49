#include "platform/win32/module_path.h"

#include "platform/system_memory.h"

namespace vek {

namespace {

// Longest path the system's long-path form allows.
constexpr DWORD MAX_MODULE_PATH_UNITS = 32768;

}  // namespace

ModulePath::~ModulePath() { PlatformFixedFree(units); }

bool ReadModulePath(HMODULE module, size_t extraUnits, ModulePath& path) {
    for (DWORD size = MAX_PATH;; size *= 2) {
        PlatformFixedFree(path.units);
        path.units = static_cast<wchar_t*>(PlatformFixedAlloc((size + extraUnits) * sizeof(wchar_t), false));
        if (!path.units) return false;
        path.length = GetModuleFileNameW(module, path.units, size);
        if (path.length == 0) return false;
        if (path.length < size) return true;
        if (size >= MAX_MODULE_PATH_UNITS) return false;  // cut short, and no longer name can be
    }
}

}  // namespace vek
