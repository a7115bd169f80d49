// Modules on Windows: "name" is name.dll. Names and paths are built in
// fixed buffers and blocks of the system's memory, never in objects that
// could throw: these calls run inside the driver's entry points.
#include "platform/modules.h"

#include <windows.h>

#include "platform/win32/dll_file_name.h"
#include "platform/win32/loader_boxes.h"
#include "platform/win32/module_path.h"

namespace vek {

namespace {

// The full path of `fileName` in the directory of the module that holds
// this code (the driver, or the program when the code is linked into it);
// false when that directory cannot be told.
bool BesideThisModule(const wchar_t* fileName, ModulePath& path) {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&PlatformLoadDriverModule), &self) ||
        !ReadModulePath(self, DLL_FILE_UNITS, path)) {
        return false;
    }
    DWORD cut = path.length;
    while (cut > 0 && path.units[cut - 1] != L'\\' && path.units[cut - 1] != L'/') --cut;
    if (cut == 0) return false;
    size_t i = 0;
    do {
        path.units[cut + i] = fileName[i];
    } while (fileName[i++]);
    return true;
}

}  // namespace

VekProc PlatformFindLoadedProc(const char* moduleBase, const char* procName) {
    if (!moduleBase || !procName) return nullptr;
    wchar_t fileName[DLL_FILE_UNITS];
    if (!DllFileName(moduleBase, fileName)) return nullptr;
    // Only among the loaded modules; it never loads one.
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, fileName, &module)) return nullptr;
    FARPROC address = GetProcAddress(module, procName);
    if (!address) return nullptr;
    // The caller keeps the address: the module that holds it stays loaded
    // for the life of the process, also when its host frees it.
    HMODULE pinned = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCWSTR>(address), &pinned)) {
        return nullptr;  // it went away in between
    }
    return reinterpret_cast<VekProc>(reinterpret_cast<void*>(address));
}

PlatformModule PlatformLoadDriverModule(const char16_t* moduleBase) {
    wchar_t fileName[DLL_FILE_UNITS];
    if (!PlatformIsPlainModuleBase(moduleBase) || !DllFileName(moduleBase, fileName)) return nullptr;
    // The copy the host has loaded, when there is one: it holds the host's
    // streams. The reference taken here is given back by PlatformUnloadModule.
    HMODULE module = nullptr;
    if (GetModuleHandleExW(0, fileName, &module)) return reinterpret_cast<PlatformModule>(module);

    ModulePath path;
    if (!BesideThisModule(fileName, path)) return nullptr;
    // A full path is loaded from there alone; the altered search path looks
    // for the module's own dependencies beside it rather than beside the
    // program or in the current directory.
    QuietLoaderBoxes quiet;
    return reinterpret_cast<PlatformModule>(LoadLibraryExW(path.units, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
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
