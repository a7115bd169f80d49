// System libraries on Windows: the system directory and nothing else.
#include "platform/system_library.h"

#include <windows.h>

#include <string>

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

namespace vek {

namespace {

// A system without the system-directory search flag refuses it as an
// invalid parameter; there the full path under the system directory is
// used, with the library's own dependencies searched from its directory.
HMODULE LoadFromSystemDirectory(const std::wstring& fileName) {
    HMODULE module = LoadLibraryExW(fileName.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module || GetLastError() != ERROR_INVALID_PARAMETER) return module;
    wchar_t directory[MAX_PATH];
    UINT units = GetSystemDirectoryW(directory, MAX_PATH);
    if (units == 0 || units >= MAX_PATH) return nullptr;
    std::wstring path(directory, units);
    path += L"\\" + fileName;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

void* PlatformLoadSystemLibrary(const char* moduleBase) {
    if (!moduleBase) return nullptr;
    std::wstring fileName;
    for (const char* c = moduleBase; *c; ++c) fileName += wchar_t(static_cast<unsigned char>(*c));
    fileName += L".dll";
    // No "cannot find the file" box: a missing library is an ordinary outcome.
    UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadFromSystemDirectory(fileName);
    SetErrorMode(previous);
    return reinterpret_cast<void*>(module);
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
