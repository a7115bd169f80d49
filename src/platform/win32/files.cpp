// Local files on Windows: the file calls themselves.
#include "platform/files.h"

#include <windows.h>

namespace vek {

namespace {

// Wraps the Win32 file calls behind PlatformFile values and plain results. PlatformFileOpen and
// PlatformFileCreate make the handles, the read, write and seek calls work on them, and
// PlatformFileClose gives them back. A failed system call leaves its reason in the thread's last
// error, which PlatformLastError translates, so it has to be asked before another system call on
// that thread replaces the code.
HANDLE AsHandle(PlatformFile file) { return reinterpret_cast<HANDLE>(file); }
// Both unit types are 16 bits wide on Windows, so only the pointer's type changes and no text is
// copied.
LPCWSTR AsWide(const char16_t* name) { return reinterpret_cast<LPCWSTR>(name); }

}  // namespace

// Codes not listed come out as OTHER, such as the ERROR_FILE_EXISTS that CREATE_NEW leaves when
// the name is taken.
SystemError PlatformLastError() {
    switch (GetLastError()) {
        case ERROR_INVALID_FUNCTION:
        case ERROR_INVALID_PARAMETER:
            return SystemError::INVALID_PARAMETER;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_NO_MORE_FILES:
            return SystemError::NOT_FOUND;
        case ERROR_TOO_MANY_OPEN_FILES:
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_CURRENT_DIRECTORY:
        case ERROR_NOT_DOS_DISK:
        case ERROR_BROKEN_PIPE:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_MORE_DATA:
            return SystemError::OUT_OF_RESOURCES;
        case ERROR_ACCESS_DENIED:
        case ERROR_INVALID_ACCESS:
            return SystemError::ACCESS_DENIED;
        case ERROR_INVALID_HANDLE:
            return SystemError::INVALID_HANDLE;
        case ERROR_LOCK_VIOLATION:
            return SystemError::LOCK_VIOLATION;
        case ERROR_SHARING_BUFFER_EXCEEDED:
            return SystemError::SHARING_BUFFER_EXCEEDED;
        case ERROR_DISK_FULL:
            return SystemError::DISK_FULL;
        default:
            return SystemError::OTHER;
    }
}

PlatformFile PlatformFileOpen(const char16_t* name, uint32_t access, uint32_t shareMode) {
    HANDLE h = CreateFileW(AsWide(name), access, shareMode, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? PLATFORM_NO_FILE : reinterpret_cast<PlatformFile>(h);
}

PlatformFile PlatformFileCreate(const char16_t* name, uint32_t access, uint32_t shareMode, bool createNew,
                                uint32_t attributes) {
    // The mask lets only these three marks through, because CreateFileW takes its FILE_FLAG_
    // behaviour bits in the same argument.
    const DWORD fileAttributes =
        FILE_ATTRIBUTE_NORMAL | (attributes & (PLATFORM_ATTR_READONLY | PLATFORM_ATTR_HIDDEN | PLATFORM_ATTR_SYSTEM));
    const DWORD disposition = createNew ? CREATE_NEW : CREATE_ALWAYS;
    HANDLE h = CreateFileW(AsWide(name), access, shareMode, nullptr, disposition, fileAttributes, nullptr);
    // With createNew an existing file is a plain failure, so only the overwriting form gets a
    // second try.
    if (h == INVALID_HANDLE_VALUE && !createNew && GetLastError() == ERROR_ACCESS_DENIED) {
        // The system empties an existing hidden or system file only for a
        // create that asks for the same marks; a read-only file stays refused.
        const DWORD existing = GetFileAttributesW(AsWide(name));
        const DWORD marks = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
        if (existing != INVALID_FILE_ATTRIBUTES && (existing & marks) &&
            !(existing & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
            // For a hidden file (0x02) and no marks asked for, the first try passes 0x80 and is
            // refused; this one passes 0x82, and the emptied file stays hidden. If it fails too,
            // its own error is the one left.
            h = CreateFileW(AsWide(name), access, shareMode, nullptr, disposition, fileAttributes | (existing & marks),
                            nullptr);
        } else {
            SetLastError(ERROR_ACCESS_DENIED);  // the refusal stands, whatever the look at the file left
        }
    }
    return h == INVALID_HANDLE_VALUE ? PLATFORM_NO_FILE : reinterpret_cast<PlatformFile>(h);
}

// Never called: our own handle's share mode may refuse a second one, so the
// stream layer closes the file before reopening it.
PlatformFile PlatformFileOpenSame(PlatformFile, const char16_t*, uint32_t, bool* otherFile) {
    *otherFile = false;
    // PlatformLastError turns this into INVALID_PARAMETER.
    SetLastError(ERROR_INVALID_FUNCTION);
    return PLATFORM_NO_FILE;
}

bool PlatformReopenNeedsClose() { return true; }

bool PlatformFileIdOf(PlatformFile file, PlatformFileId* id) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(AsHandle(file), &information)) return false;
    id->volume = information.dwVolumeSerialNumber;
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and low 2
    // give 0x100000002. The index is unique only within its volume, so both fields must be
    // compared.
    id->index = (uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return true;
}

bool PlatformFileClose(PlatformFile file) { return CloseHandle(AsHandle(file)) != 0; }

bool PlatformFailedCloseReleases() { return false; }

bool PlatformFileRead(PlatformFile file, void* buffer, uint32_t count, uint32_t* done) {
    DWORD n = 0;
    // At the end of a file this succeeds with 0 bytes, so true with *done at 0 means the end, not
    // an error.
    BOOL ok = ReadFile(AsHandle(file), buffer, count, &n, nullptr);
    *done = n;
    return ok != 0;
}

bool PlatformFileWrite(PlatformFile file, const void* buffer, uint32_t count, uint32_t* done) {
    DWORD n = 0;
    BOOL ok = WriteFile(AsHandle(file), buffer, count, &n, nullptr);
    *done = n;
    return ok != 0;
}

bool PlatformFileSeek(PlatformFile file, int32_t distance, int32_t moveMethod, uint32_t* newPosition) {
    // With no high part the system refuses a position that does not fit in
    // 32 bits, so 0xFFFFFFFF can only mean failure.
    DWORD position = SetFilePointer(AsHandle(file), distance, nullptr, static_cast<DWORD>(moveMethod));
    // The highest position reported is thus 0xFFFFFFFE; on failure *newPosition is left untouched.
    if (position == INVALID_SET_FILE_POINTER) return false;
    *newPosition = position;
    return true;
}

bool PlatformFileDelete(const char16_t* name) { return DeleteFileW(AsWide(name)) != 0; }

bool PlatformFileSetReadOnly(const char16_t* name, bool readOnly) {
    DWORD attributes = GetFileAttributesW(AsWide(name));
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    // Starts from the present attributes so the other marks survive: clearing read-only turns 0x23
    // into 0x22.
    attributes = readOnly ? (attributes | FILE_ATTRIBUTE_READONLY) : (attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    return SetFileAttributesW(AsWide(name), attributes) != 0;
}

}  // namespace vek
