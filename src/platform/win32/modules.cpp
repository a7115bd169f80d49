// Modules on Windows.
#include "platform/modules.h"

#include <windows.h>

#include <cstdio>

namespace vek {

VekProc PlatformFindLoadedProc(const char* moduleBase, const char* procName) {
    if (!moduleBase || !procName) return nullptr;
    // A fixed buffer: the lookup runs inside entry points and must not throw.
    char fileName[256];
    const int n = std::snprintf(fileName, sizeof fileName, "%s.dll", moduleBase);
    if (n < 0 || size_t(n) >= sizeof fileName) return nullptr;
    // GetModuleHandleA only looks among the loaded modules; it never loads one.
    HMODULE module = GetModuleHandleA(fileName);
    if (!module) return nullptr;
    return reinterpret_cast<VekProc>(reinterpret_cast<void*>(GetProcAddress(module, procName)));
}

}  // namespace vek
