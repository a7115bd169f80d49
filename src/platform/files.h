// Local files as the stream layer needs them, in the terms of the Windows
// file calls (access rights, share modes, attributes, move methods), which
// the POSIX implementation maps onto its own. After a failed call the error
// of the calling thread is read with PlatformLastError before any other
// system call.
#pragma once

#include <cstdint>

namespace vek {

// An open file: a HANDLE on Windows, a descriptor elsewhere.
typedef intptr_t PlatformFile;
constexpr PlatformFile PLATFORM_NO_FILE = -1;

// Access rights and share modes, with the system's values.
constexpr uint32_t PLATFORM_GENERIC_READ = 0x80000000u;
constexpr uint32_t PLATFORM_GENERIC_WRITE = 0x40000000u;
constexpr uint32_t PLATFORM_SHARE_READ = 1;
constexpr uint32_t PLATFORM_SHARE_WRITE = 2;

// Create attributes (the others are ignored).
constexpr uint32_t PLATFORM_ATTR_READONLY = 1;
constexpr uint32_t PLATFORM_ATTR_HIDDEN = 2;
constexpr uint32_t PLATFORM_ATTR_SYSTEM = 4;

// Move methods of a seek.
constexpr int32_t PLATFORM_SEEK_BEGIN = 0;
constexpr int32_t PLATFORM_SEEK_CURRENT = 1;
constexpr int32_t PLATFORM_SEEK_END = 2;

// What a system error means to the stream layer; the rows of the system's
// own error values into these kinds live with each implementation.
enum class SystemError {
    OTHER,               // no row: the caller's default applies
    INVALID_PARAMETER,
    NOT_FOUND,
    OUT_OF_RESOURCES,
    ACCESS_DENIED,
    INVALID_HANDLE,
    LOCK_VIOLATION,
    SHARING_BUFFER_EXCEEDED,
    DISK_FULL
};

// The kind of the calling thread's last system error.
SystemError PlatformLastError();

// Opens an existing file; PLATFORM_NO_FILE on failure.
PlatformFile PlatformFileOpen(const char16_t* name, uint32_t access, uint32_t shareMode);
// Creates a file, emptying an existing one unless createNew asks to fail on it.
// An existing hidden or system file keeps those marks (Windows refuses to
// empty one unless the create asks for them); a read-only one is refused.
PlatformFile PlatformFileCreate(const char16_t* name, uint32_t access, uint32_t shareMode, bool createNew,
                                uint32_t attributes);
// Opens `name` again, with other access rights, as a second handle to the
// file that `open` is, which stays open: PLATFORM_NO_FILE when the open
// fails, and also when the name no longer leads to that file (it was renamed
// away and something else put in its place), which sets *otherFile. A final
// symbolic link is followed only when it leads to that same file, and the
// file opened is checked to be it. Only where PlatformReopenNeedsClose is
// false: on Windows our own open handle's share mode may refuse a second one.
PlatformFile PlatformFileOpenSame(PlatformFile open, const char16_t* name, uint32_t access, bool* otherFile);
bool PlatformReopenNeedsClose();

// What tells one file from another while it is open: its volume and its
// index there (Windows), or its device and inode (POSIX).
struct PlatformFileId {
    uint64_t volume;
    uint64_t index;
};
bool PlatformFileIdOf(PlatformFile file, PlatformFileId* id);
inline bool PlatformSameFile(const PlatformFileId& a, const PlatformFileId& b) {
    return a.volume == b.volume && a.index == b.index;
}
bool PlatformFileClose(PlatformFile file);
// Whether a failed close has released the file all the same (POSIX), so that
// the value must not be closed again: it may already name another file.
bool PlatformFailedCloseReleases();
// Reads up to count bytes; *done is 0 at the end of the file.
bool PlatformFileRead(PlatformFile file, void* buffer, uint32_t count, uint32_t* done);
bool PlatformFileWrite(PlatformFile file, const void* buffer, uint32_t count, uint32_t* done);
// Moves the position by a signed 32-bit distance; the new position must fit
// in 32 bits below 0xFFFFFFFF, and a target before the start fails (with no
// error row) and leaves the position where it was.
bool PlatformFileSeek(PlatformFile file, int32_t distance, int32_t moveMethod, uint32_t* newPosition);
bool PlatformFileDelete(const char16_t* name);

// For tests: set or clear the read-only mark of a file on disk.
bool PlatformFileSetReadOnly(const char16_t* name, bool readOnly);

}  // namespace vek
