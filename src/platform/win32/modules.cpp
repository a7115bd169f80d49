// Modules on Windows: "name" is name.dll.
#include "platform/modules.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace vek {

namespace {

// Longest path the system's long-path form allows.
constexpr DWORD MAX_MODULE_PATH_UNITS = 32768;

// The directory of the module that holds this code (the driver, or the
// program when the code is linked into it), with its trailing separator;
// empty when it cannot be told.
std::wstring DriverDirectory() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&PlatformLoadDriverModule), &self)) {
        return std::wstring();
    }
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(self, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) return std::wstring();
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= MAX_MODULE_PATH_UNITS) return std::wstring();
        path.resize(path.size() * 2);  // the name was cut short
    }
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

}  // namespace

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

PlatformModule PlatformLoadDriverModule(const char16_t* moduleBase) {
    if (!PlatformIsPlainModuleBase(moduleBase)) return nullptr;
    const std::wstring directory = DriverDirectory();
    if (directory.empty()) return nullptr;
    const std::wstring path = directory + reinterpret_cast<const wchar_t*>(moduleBase) + L".dll";
    // A full path is loaded from there alone; the altered search path looks
    // for the module's own dependencies beside it rather than beside the
    // program or in the current directory.
    const UINT previousMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    SetErrorMode(previousMode);
    return reinterpret_cast<PlatformModule>(module);
}

VekProc PlatformModuleProc(PlatformModule module, const char* procName) {
    if (!module || !procName) return nullptr;
    return reinterpret_cast<VekProc>(
        reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(module), procName)));
}

void PlatformUnloadModule(PlatformModule module) {
    if (module) FreeLibrary(reinterpret_cast<HMODULE>(module));
}

}  // namespace vek
