// Private temporary files on Windows: a new file of a unique name in the
// user's temporary directory, opened with no sharing and deleted when its
// handle closes (by the system, also when the process ends abruptly).
#include "platform/temporary_file.h"

#include <windows.h>

namespace vek {

namespace {

constexpr wchar_t PREFIX[] = L"vek";

}  // namespace

PlatformFile PlatformTemporaryFile() {
    wchar_t directory[MAX_PATH + 1];
    const DWORD units = GetTempPathW(MAX_PATH + 1, directory);
    if (units == 0 || units > MAX_PATH) return PLATFORM_NO_FILE;
    // Makes the file, empty, so that the name is ours.
    wchar_t name[MAX_PATH];
    if (GetTempFileNameW(directory, PREFIX, 0, name) == 0) return PLATFORM_NO_FILE;
    HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileW(name);
        return PLATFORM_NO_FILE;
    }
    return reinterpret_cast<PlatformFile>(file);
}

}  // namespace vek
