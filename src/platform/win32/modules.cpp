// Modules on Windows.
#include "platform/modules.h"

#include <windows.h>

#include <string>

namespace vek {

VekProc PlatformFindLoadedProc(const char* moduleBase, const char* procName) {
    if (!moduleBase || !procName) return nullptr;
    const std::string fileName = std::string(moduleBase) + ".dll";
    // GetModuleHandleA only looks among the loaded modules; it never loads one.
    HMODULE module = GetModuleHandleA(fileName.c_str());
    if (!module) return nullptr;
    return reinterpret_cast<VekProc>(reinterpret_cast<void*>(GetProcAddress(module, procName)));
}

}  // namespace vek
