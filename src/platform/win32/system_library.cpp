// System libraries on Windows: the system directory and nothing else.
#include "platform/system_library.h"

#include <windows.h>

#include "platform/win32/dll_file_name.h"
#include "platform/win32/loader_boxes.h"

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

namespace vek {

namespace {

// A system without the system-directory search flag refuses it as an
// invalid parameter; there the full path under the system directory is
// used, with the library's own dependencies searched from its directory.
HMODULE LoadFromSystemDirectory(const wchar_t* fileName, size_t fileUnits) {
    HMODULE module = LoadLibraryExW(fileName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module || GetLastError() != ERROR_INVALID_PARAMETER) return module;
    wchar_t path[MAX_PATH + 1 + DLL_FILE_UNITS];
    UINT units = GetSystemDirectoryW(path, MAX_PATH);
    if (units == 0 || units >= MAX_PATH) return nullptr;
    path[units++] = L'\\';
    for (size_t i = 0; i <= fileUnits; ++i) path[units + i] = fileName[i];
    return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

void* PlatformLoadSystemLibrary(const char* moduleBase) {
    if (!moduleBase) return nullptr;
    wchar_t fileName[DLL_FILE_UNITS];
    size_t n = 0;
    if (!DllFileName(moduleBase, fileName, &n)) return nullptr;
    QuietLoaderBoxes quiet;
    return reinterpret_cast<void*>(LoadFromSystemDirectory(fileName, n));
}

VekProc PlatformSystemLibraryProc(void* library, const char* procName) {
    if (!library || !procName) return nullptr;
    return reinterpret_cast<VekProc>(
        reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), procName)));
}

void PlatformSystemLibraryRelease(void* library) {
    if (library) FreeLibrary(reinterpret_cast<HMODULE>(library));
}

}  // namespace vek
