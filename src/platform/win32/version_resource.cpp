// File versions on Windows: the FileVersion string of the module's version
// resource, in the first language and code page the resource lists.
#include "platform/version_resource.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/system_memory.h"

namespace vek {
namespace {

// The resource block, released on every path.
struct VersionBlock {
    void* data = nullptr;
    ~VersionBlock() {
        if (data) PlatformFixedFree(data);
    }
};

}  // namespace

FileVersionRead PlatformReadFileVersion(const char* moduleBase, char* text, size_t textSize) {
    if (!moduleBase || !text || textSize == 0) return FileVersionRead::Unavailable;
    char moduleName[MAX_PATH];
    if (std::snprintf(moduleName, sizeof moduleName, "%s.dll", moduleBase) >= int(sizeof moduleName))
        return FileVersionRead::Unavailable;
    HMODULE module = GetModuleHandleA(moduleName);  // never loads the module
    if (!module) return FileVersionRead::Unavailable;
    char path[MAX_PATH];
    DWORD pathLength = GetModuleFileNameA(module, path, MAX_PATH);
    if (pathLength == 0 || pathLength >= MAX_PATH) return FileVersionRead::Unavailable;  // failed or cut
    DWORD unused = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &unused);
    if (size == 0) return FileVersionRead::Unavailable;
    VersionBlock block;
    block.data = PlatformFixedAlloc(size, true);
    if (!block.data) return FileVersionRead::Unavailable;
    if (!GetFileVersionInfoA(path, 0, size, block.data)) return FileVersionRead::Empty;

    void* answer = nullptr;
    UINT answerLength = 0;
    if (!VerQueryValueA(block.data, "\\VarFileInfo\\Translation", &answer, &answerLength))
        return FileVersionRead::Unavailable;
    // A translation is a language and a code page, 16 bits each.
    if (!answer || answerLength < 4) return FileVersionRead::Empty;
    WORD language = 0, codePage = 0;
    std::memcpy(&language, answer, 2);
    std::memcpy(&codePage, static_cast<const char*>(answer) + 2, 2);
    char query[64];
    std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\FileVersion", unsigned(language),
                  unsigned(codePage));
    if (!VerQueryValueA(block.data, query, &answer, &answerLength)) return FileVersionRead::Unavailable;
    if (!answer || answerLength == 0) return FileVersionRead::Empty;
    // The answer's length counts characters with the NUL; never read past it.
    size_t bound = answerLength < textSize ? answerLength : textSize - 1;
    size_t length = strnlen(static_cast<const char*>(answer), bound);
    if (length == 0) return FileVersionRead::Empty;
    std::memcpy(text, answer, length);
    text[length] = '\0';
    return FileVersionRead::Text;
}

}  // namespace vek
