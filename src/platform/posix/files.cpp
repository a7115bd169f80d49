// Local files on POSIX systems, with the behaviour the stream layer expects
// of the Windows file calls:
// - Names are UTF-16 and become UTF-8 paths; a name that no UTF-8 path can
//   spell (an unpaired surrogate) is refused rather than turned into '?',
//   which would reach another file.
// - The read-only attribute is the file mode: a regular file with no write
//   bit is not opened for writing, emptied or deleted, also for a caller
//   whose privileges would let the system allow it.
// - Create-new is O_EXCL; "create always" empties an existing file.
// - Share modes have no POSIX counterpart and are ignored: advisory locks
//   bind only programs that ask for them, so they would promise a refusal
//   that other programs never see.
// - Descriptors are close-on-exec, as Windows handles opened without
//   security attributes are not inherited.
// - The reopen for writing opens the name while the first descriptor is
//   still open and keeps the new one only when it is the same file (device
//   and inode), so a name renamed away and replaced (by a link to another
//   file, say) is never written.
#include "platform/files.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/utf8.h"

namespace vek {

namespace {

int AccessFlags(uint32_t access) {
    const bool read = (access & PLATFORM_GENERIC_READ) != 0;
    const bool write = (access & PLATFORM_GENERIC_WRITE) != 0;
    if (write) return read ? O_RDWR : O_WRONLY;
    return O_RDONLY;
}

bool IsMarkedReadOnly(const struct stat& info) {
    return S_ISREG(info.st_mode) && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// A failure with errno set to `error`, so that PlatformLastError sees it.
template <typename T>
T Fail(int error, T result) {
    errno = error;
    return result;
}

// Closes fd without letting the close change the error being reported.
void CloseKeepingError(int fd) {
    int saved = errno;
    close(fd);
    errno = saved;
}

// Applies what the Windows open would refuse: directories, and writes to a
// file marked read-only.
PlatformFile CheckOpened(int fd, uint32_t access) {
    if (fd < 0) return PLATFORM_NO_FILE;
    struct stat info;
    if (fstat(fd, &info) != 0) {
        CloseKeepingError(fd);
        return PLATFORM_NO_FILE;
    }
    if (S_ISDIR(info.st_mode) || ((access & PLATFORM_GENERIC_WRITE) && IsMarkedReadOnly(info))) {
        close(fd);
        return Fail(EACCES, PLATFORM_NO_FILE);
    }
    return fd;
}

// Windows refuses a read or write that the handle's access does not allow
// with "access denied"; POSIX says EBADF, as for a closed descriptor.
bool FailWrongDirection(int fd, int refusedMode) {
    if (errno == EBADF) {
        int flags = fcntl(fd, F_GETFL);
        if (flags != -1 && (flags & O_ACCMODE) == refusedMode) errno = EACCES;
        else errno = EBADF;
    }
    return false;
}

int OpenNoInterrupt(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

// The rows of errno values into the kinds of system errors, in the spirit
// of the Windows table, each named by the host code it maps to:
//   EINVAL, ENOSYS, ENOTSUP/EOPNOTSUPP            VEK_E_INVALID_PARAM
//   ENOENT, ENOTDIR                               VEK_E_NOT_FOUND
//   EMFILE, ENFILE, ENOMEM, EPIPE, ENAMETOOLONG   VEK_E_OUT_OF_RESOURCES
//   EACCES, EPERM, EROFS, EISDIR                  VEK_E_ACCESS_DENIED
//   EBADF                                         VEK_E_INVALID_HANDLE
//   ENOLCK                                        VEK_E_SHARING_BUFFER
//   ENOSPC, EDQUOT                                VEK_E_DISK_FULL (in a write)
//   every other value (EEXIST, EIO, ERANGE, ...)  no row: the default
// No row gives a lock violation: the stream layer takes no locks.
SystemError PlatformLastError() {
    switch (errno) {
        case EINVAL:
        case ENOSYS:
        case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
        case EOPNOTSUPP:
#endif
            return SystemError::INVALID_PARAMETER;
        case ENOENT:
        case ENOTDIR:
            return SystemError::NOT_FOUND;
        case EMFILE:
        case ENFILE:
        case ENOMEM:
        case EPIPE:
        case ENAMETOOLONG:
            return SystemError::OUT_OF_RESOURCES;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return SystemError::ACCESS_DENIED;
        case EBADF:
            return SystemError::INVALID_HANDLE;
        case ENOLCK:
            return SystemError::SHARING_BUFFER_EXCEEDED;
        case ENOSPC:
        case EDQUOT:
            return SystemError::DISK_FULL;
        default:
            return SystemError::OTHER;
    }
}

PlatformFile PlatformFileOpen(const char16_t* name, uint32_t access, uint32_t /*shareMode: ignored*/) {
    PosixPath path;
    if (!PosixPathFromWide(name, &path)) return PLATFORM_NO_FILE;
    return CheckOpened(OpenNoInterrupt(path.text, AccessFlags(access)), access);
}

PlatformFile PlatformFileCreate(const char16_t* name, uint32_t access, uint32_t /*shareMode: ignored*/,
                                bool createNew, uint32_t attributes) {
    PosixPath path;
    if (!PosixPathFromWide(name, &path)) return PLATFORM_NO_FILE;
    const bool readOnly = (attributes & PLATFORM_ATTR_READONLY) != 0;
    const mode_t mode = readOnly ? 0444 : 0666;  // hidden and system have no counterpart
    int fd = OpenNoInterrupt(path.text, AccessFlags(access) | O_CREAT | O_EXCL, mode);
    if (fd >= 0 || errno != EEXIST || createNew) return CheckOpened(fd, 0);

    // An existing file is emptied and takes the new read-only mark, unless
    // it is marked read-only already.
    int existing = OpenNoInterrupt(path.text, O_WRONLY);
    if (existing < 0) return PLATFORM_NO_FILE;
    struct stat info;
    if (fstat(existing, &info) != 0) {
        CloseKeepingError(existing);
        return PLATFORM_NO_FILE;
    }
    if (IsMarkedReadOnly(info)) {
        close(existing);
        return Fail(EACCES, PLATFORM_NO_FILE);
    }
    if (ftruncate(existing, 0) != 0 || (readOnly && fchmod(existing, info.st_mode & ~mode_t(0222)) != 0)) {
        CloseKeepingError(existing);
        return PLATFORM_NO_FILE;
    }
    close(existing);
    return CheckOpened(OpenNoInterrupt(path.text, AccessFlags(access)), 0);
}

namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

PlatformFile PlatformFileOpenSame(PlatformFile open, const char16_t* name, uint32_t access, bool* otherFile) {
    *otherFile = false;
    if (open < 0 || open > INT_MAX) return Fail(EBADF, PLATFORM_NO_FILE);
    PosixPath path;
    if (!PosixPathFromWide(name, &path)) return PLATFORM_NO_FILE;
    struct stat wanted;
    if (fstat(static_cast<int>(open), &wanted) != 0) return PLATFORM_NO_FILE;

    // Non-blocking, so that a FIFO put in the file's place cannot hang the open.
    const int flags = AccessFlags(access) | O_NONBLOCK;
    int fd = OpenNoInterrupt(path.text, flags | O_NOFOLLOW);
    if (fd < 0 && errno == ELOOP) {
        // The name is a symbolic link: follow it only to the file we hold.
        struct stat target;
        if (stat(path.text, &target) != 0) return PLATFORM_NO_FILE;
        if (!SameFile(target, wanted)) {
            *otherFile = true;
            return Fail(EACCES, PLATFORM_NO_FILE);
        }
        fd = OpenNoInterrupt(path.text, flags);
    }
    PlatformFile reopened = CheckOpened(fd, access);
    if (reopened == PLATFORM_NO_FILE) return PLATFORM_NO_FILE;
    struct stat got;
    if (fstat(fd, &got) != 0 || !SameFile(got, wanted)) {
        close(fd);
        *otherFile = true;
        return Fail(EACCES, PLATFORM_NO_FILE);
    }
    int status = fcntl(fd, F_GETFL);
    if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
        CloseKeepingError(fd);
        return PLATFORM_NO_FILE;
    }
    return reopened;
}

bool PlatformReopenNeedsClose() { return false; }

bool PlatformFileIdOf(PlatformFile file, PlatformFileId* id) {
    struct stat info;
    if (file < 0 || file > INT_MAX || fstat(static_cast<int>(file), &info) != 0) return false;
    id->volume = uint64_t(info.st_dev);
    id->index = uint64_t(info.st_ino);
    return true;
}

bool PlatformFileClose(PlatformFile file) {
    if (file < 0 || file > INT_MAX) return Fail(EBADF, false);
    // After EINTR the descriptor is gone on Linux; closing again could hit another.
    return close(static_cast<int>(file)) == 0 || errno == EINTR;
}

bool PlatformFailedCloseReleases() { return true; }

bool PlatformFileRead(PlatformFile file, void* buffer, uint32_t count, uint32_t* done) {
    *done = 0;
    if (file < 0 || file > INT_MAX) return Fail(EBADF, false);
    // A file read gives everything up to the end, as on Windows.
    char* out = static_cast<char*>(buffer);
    while (*done < count) {
        ssize_t n = read(static_cast<int>(file), out + *done, count - *done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return *done > 0 || FailWrongDirection(static_cast<int>(file), O_WRONLY);
        }
        if (n == 0) break;
        *done += static_cast<uint32_t>(n);
    }
    return true;
}

bool PlatformFileWrite(PlatformFile file, const void* buffer, uint32_t count, uint32_t* done) {
    *done = 0;
    if (file < 0 || file > INT_MAX) return Fail(EBADF, false);
    const char* in = static_cast<const char*>(buffer);
    while (*done < count) {
        ssize_t n = write(static_cast<int>(file), in + *done, count - *done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return FailWrongDirection(static_cast<int>(file), O_RDONLY);
        }
        if (n == 0) break;  // the caller sees fewer bytes than asked
        *done += static_cast<uint32_t>(n);
    }
    return true;
}

bool PlatformFileSeek(PlatformFile file, int32_t distance, int32_t moveMethod, uint32_t* newPosition) {
    if (file < 0 || file > INT_MAX) return Fail(EBADF, false);
    const int fd = static_cast<int>(file);
    int64_t base;
    if (moveMethod == PLATFORM_SEEK_BEGIN) {
        base = 0;
    } else if (moveMethod == PLATFORM_SEEK_CURRENT) {
        off_t current = lseek(fd, 0, SEEK_CUR);
        if (current < 0) return false;
        base = current;
    } else if (moveMethod == PLATFORM_SEEK_END) {
        struct stat info;
        if (fstat(fd, &info) != 0) return false;
        base = info.st_size;
    } else {
        return Fail(EINVAL, false);
    }
    // Before the start, or past what 32 bits (less the failure value) can
    // say: refused with an error that has no row, the position unchanged.
    const int64_t target = base + distance;
    if (target < 0 || target >= int64_t(0xFFFFFFFF)) return Fail(ERANGE, false);
    if (lseek(fd, static_cast<off_t>(target), SEEK_SET) < 0) return false;
    *newPosition = static_cast<uint32_t>(target);
    return true;
}

bool PlatformFileDelete(const char16_t* name) {
    PosixPath path;
    if (!PosixPathFromWide(name, &path)) return false;
    struct stat info;
    if (lstat(path.text, &info) == 0 && IsMarkedReadOnly(info)) return Fail(EACCES, false);
    return unlink(path.text) == 0;
}

bool PlatformFileSetReadOnly(const char16_t* name, bool readOnly) {
    PosixPath path;
    if (!PosixPathFromWide(name, &path)) return false;
    struct stat info;
    if (stat(path.text, &info) != 0) return false;
    mode_t mode = info.st_mode & 07777;
    mode = readOnly ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
    return chmod(path.text, mode) == 0;
}

}  // namespace vek
