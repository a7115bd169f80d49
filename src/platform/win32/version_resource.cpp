// File versions on Windows: the FileVersion string of the module's version
// resource, in the first language and code page the resource lists.
//
// VERSION.dll is no library the system maps for every process and no known
// DLL: a static import would be looked for beside the host first, where a
// copy could be planted. It is loaded at the read from the system directory,
// and only the W forms are used: a path outside the ANSI code page has no
// narrow form to give the A forms.
#include "platform/version_resource.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

#include "platform/system_library.h"
#include "platform/system_memory.h"
#include "platform/win32/dll_file_name.h"
#include "platform/win32/module_path.h"

namespace vek {
namespace {

typedef DWORD(WINAPI* GetFileVersionInfoSizeWFn)(LPCWSTR, LPDWORD);
typedef BOOL(WINAPI* GetFileVersionInfoWFn)(LPCWSTR, DWORD, DWORD, LPVOID);
typedef BOOL(WINAPI* VerQueryValueWFn)(LPCVOID, LPCWSTR, LPVOID*, PUINT);

// The library and its three functions for the length of one read.
struct VersionLibrary {
    VersionLibrary() : library(PlatformLoadSystemLibrary("version")) {
        sizeOf = reinterpret_cast<GetFileVersionInfoSizeWFn>(PlatformSystemLibraryProc(library, "GetFileVersionInfoSizeW"));
        read = reinterpret_cast<GetFileVersionInfoWFn>(PlatformSystemLibraryProc(library, "GetFileVersionInfoW"));
        query = reinterpret_cast<VerQueryValueWFn>(PlatformSystemLibraryProc(library, "VerQueryValueW"));
    }
    ~VersionLibrary() { PlatformSystemLibraryRelease(library); }
    VersionLibrary(const VersionLibrary&) = delete;
    VersionLibrary& operator=(const VersionLibrary&) = delete;
    bool Usable() const { return sizeOf && read && query; }

    void* library;
    GetFileVersionInfoSizeWFn sizeOf;
    GetFileVersionInfoWFn read;
    VerQueryValueWFn query;
};

// The resource block, released on every path.
struct VersionBlock {
    void* data = nullptr;
    ~VersionBlock() {
        if (data) PlatformFixedFree(data);
    }
};

// As much of the UTF-16 text as fits `text` in the ANSI code page, with its
// NUL; the number of bytes, 0 when nothing could be converted.
size_t NarrowVersionText(const wchar_t* answer, size_t units, char* text, size_t textSize) {
    size_t take = units < textSize - 1 ? units : textSize - 1;
    for (; take > 0; --take) {
        const int n = WideCharToMultiByte(CP_ACP, 0, answer, int(take), text, int(textSize - 1), nullptr, nullptr);
        if (n > 0) {
            text[n] = '\0';
            return size_t(n);
        }
    }
    return 0;
}

}  // namespace

FileVersionRead PlatformReadFileVersion(const char* moduleBase, char* text, size_t textSize) {
    if (!moduleBase || !text || textSize == 0) return FileVersionRead::Unavailable;
    wchar_t moduleName[DLL_FILE_UNITS];
    if (!DllFileName(moduleBase, moduleName)) return FileVersionRead::Unavailable;
    HMODULE module = nullptr;  // never loads the module
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, moduleName, &module))
        return FileVersionRead::Unavailable;
    ModulePath path;
    if (!ReadModulePath(module, 0, path)) return FileVersionRead::Unavailable;
    const VersionLibrary version;
    if (!version.Usable()) return FileVersionRead::Unavailable;
    DWORD unused = 0;
    DWORD size = version.sizeOf(path.units, &unused);
    if (size == 0) return FileVersionRead::Unavailable;
    VersionBlock block;
    block.data = PlatformFixedAlloc(size, true);
    if (!block.data) return FileVersionRead::Unavailable;
    if (!version.read(path.units, 0, size, block.data)) return FileVersionRead::Empty;

    void* answer = nullptr;
    UINT answerLength = 0;
    if (!version.query(block.data, L"\\VarFileInfo\\Translation", &answer, &answerLength))
        return FileVersionRead::Unavailable;
    // A translation is a language and a code page, 16 bits each.
    if (!answer || answerLength < 4) return FileVersionRead::Empty;
    WORD language = 0, codePage = 0;
    std::memcpy(&language, answer, 2);
    std::memcpy(&codePage, static_cast<const char*>(answer) + 2, 2);
    wchar_t query[64];
    _snwprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", unsigned(language), unsigned(codePage));
    query[63] = L'\0';
    if (!version.query(block.data, query, &answer, &answerLength)) return FileVersionRead::Unavailable;
    if (!answer || answerLength == 0) return FileVersionRead::Empty;
    // The answer's length counts characters with the NUL; never read past it.
    const size_t units = wcsnlen(static_cast<const wchar_t*>(answer), answerLength);
    if (units == 0) return FileVersionRead::Empty;
    return NarrowVersionText(static_cast<const wchar_t*>(answer), units, text, textSize) ? FileVersionRead::Text
                                                                                          : FileVersionRead::Empty;
}

}  // namespace vek
