// File versions on POSIX systems: shared objects carry no version resource,
// so the host stand-in exports its file version text instead.
#include "platform/version_resource.h"

#include <cstring>

#include "platform/modules.h"

namespace vek {

FileVersionRead PlatformReadFileVersion(const char* moduleBase, char* text, size_t textSize) {
    if (!text || textSize == 0) return FileVersionRead::Unavailable;
    using FileVersionFn = const char* (*)();
    auto fileVersion = reinterpret_cast<FileVersionFn>(PlatformFindLoadedProc(moduleBase, "VektGetFileVersion"));
    if (!fileVersion) return FileVersionRead::Unavailable;
    const char* version = fileVersion();
    if (!version) return FileVersionRead::Unavailable;
    size_t length = strnlen(version, textSize - 1);
    if (length == 0) return FileVersionRead::Empty;
    std::memcpy(text, version, length);
    text[length] = '\0';
    return FileVersionRead::Text;
}

}  // namespace vek
