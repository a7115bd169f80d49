// The driver's own stream operations, and the local-file backend. Create,
// open and delete first hand the name to an I/O module when one serves it,
// then (open) to the URL backend, and only then treat it as a local file;
// every operation on a handle goes to the operations table of the backend
// that made its record.
//
// A file opened for writing is opened read-only and reopened with the rights
// asked for at the first write, so a document that is only read never holds
// write access.
#include "io/file_backend.h"

#include <cstring>

#include "io/io_handle.h"
#include "io/stream_backends.h"
#include "memory/name_conversions.h"
#include "vekpng/codes.h"

namespace vek {

namespace {

constexpr char16_t FILE_PREFIX[] = u"file://";
constexpr size_t FILE_PREFIX_UNITS = 7;

char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c; }

// "file://" in any case; only the name given to open loses it.
const char16_t* WithoutFilePrefix(const char16_t* name) {
    for (size_t i = 0; i < FILE_PREFIX_UNITS; ++i) {
        if (AsciiLower(name[i]) != FILE_PREFIX[i]) return name;  // also stops at the terminator
    }
    return name + FILE_PREFIX_UNITS;
}

// Copies a name into the record; false when it does not fit with its terminator.
bool StoreName(IoHandle* record, const char16_t* name) {
    size_t units = 0;
    while (name[units]) {
        if (++units >= IO_NAME_UNITS) return false;
    }
    std::memcpy(record->name, name, (units + 1) * sizeof(char16_t));
    return true;
}

uint32_t AccessFromOpenFlags(int32_t openFlags) {
    switch (openFlags & 3) {
        case 0:
            return PLATFORM_GENERIC_READ;
        case 1:
            return PLATFORM_GENERIC_WRITE;
        default:
            return PLATFORM_GENERIC_READ | PLATFORM_GENERIC_WRITE;
    }
}

uint32_t ShareFromOpenFlags(int32_t openFlags) {
    switch (openFlags & 0xF0) {
        case VEK_SHARE_NONE:
            return 0;
        case VEK_SHARE_READ:
            return PLATFORM_SHARE_READ;
        case VEK_SHARE_WRITE:
            return PLATFORM_SHARE_WRITE;
        default:
            return PLATFORM_SHARE_READ | PLATFORM_SHARE_WRITE;
    }
}

// Gives the caller the handle of a record that holds an open file; a table
// that cannot grow closes the file again.
int32_t IssueFileHandle(IoHandle* record) {
    record->ops = &IO_FILE_OPS;
    int32_t handle = IoHandleIssue(record);
    if (handle > 0) return handle;
    PlatformFileClose(record->file.fileHandle);
    IoHandleFree(record);
    return VEK_E_NO_MEMORY;
}

// Closes the record's file. On failure the code is returned and, where the
// system has released the file anyway, the record forgets it.
int32_t CloseRecordFile(IoHandle* record) {
    if (PlatformFileClose(record->file.fileHandle)) {
        record->file.fileHandle = PLATFORM_NO_FILE;
        return VEK_OK;
    }
    int32_t code = MapSystemError(VEK_E_CLOSE_FAILED);
    if (PlatformFailedCloseReleases()) record->file.fileHandle = PLATFORM_NO_FILE;
    return code;
}

// Moves to an absolute position of up to 0xFFFFFFFE, which may be more than
// one signed distance can say.
bool SeekTo(PlatformFile file, uint32_t position) {
    uint32_t ignored = 0;
    const uint32_t first = position > uint32_t(INT32_MAX) ? uint32_t(INT32_MAX) : position;
    if (!PlatformFileSeek(file, static_cast<int32_t>(first), PLATFORM_SEEK_BEGIN, &ignored)) return false;
    return position == first ||
           PlatformFileSeek(file, static_cast<int32_t>(position - first), PLATFORM_SEEK_CURRENT, &ignored);
}

// Opens the record's name again with `access`. Where the system allows a
// second handle beside the open one, the new handle must be the same file as
// the open one; *otherFile says when the name now leads elsewhere.
PlatformFile OpenNameAgain(const IoHandle* record, uint32_t access, bool* otherFile) {
    *otherFile = false;
    if (PlatformReopenNeedsClose()) return PlatformFileOpen(record->name, access, record->file.savedShare);
    return PlatformFileOpenSame(record->file.fileHandle, record->name, access, otherFile);
}

void (*reopenGapHook)(const char16_t* name) = nullptr;

// The first write to a file opened for writing: reopen it with the saved
// access at the position reads have reached. When only a read-only reopen
// works the file stays readable at that position and the write fails. A name
// renamed away and replaced since the open (by a link to another file, say)
// is refused with VEK_E_ACCESS_DENIED: where the file stays open during the
// reopen the record stays as it was; where it is closed first (Windows), the
// record then holds no file, as the one it had is no longer at the name.
int32_t ReopenForWriting(IoHandle* record) {
    uint32_t position = 0;
    if (!PlatformFileSeek(record->file.fileHandle, 0, PLATFORM_SEEK_CURRENT, &position)) {
        return MapSystemError(VEK_E_SEEK_FAILED);
    }
    const bool closeFirst = PlatformReopenNeedsClose();
    PlatformFileId opened = {};
    if (closeFirst) {
        if (!PlatformFileIdOf(record->file.fileHandle, &opened)) return MapSystemError(VEK_E_OPEN_FAILED);
        if (int32_t code = CloseRecordFile(record)) return code;
        if (reopenGapHook) reopenGapHook(record->name);
    }

    bool otherFile = false;
    bool readOnly = false;
    PlatformFile reopened = OpenNameAgain(record, record->file.savedAccess, &otherFile);
    if (reopened == PLATFORM_NO_FILE && !otherFile) {
        reopened = OpenNameAgain(record, PLATFORM_GENERIC_READ, &otherFile);
        readOnly = true;
    }
    if (closeFirst && reopened != PLATFORM_NO_FILE) {
        PlatformFileId now = {};
        if (!PlatformFileIdOf(reopened, &now) || !PlatformSameFile(now, opened)) {
            PlatformFileClose(reopened);
            otherFile = true;
        }
    }
    if (otherFile) return VEK_E_ACCESS_DENIED;
    if (reopened == PLATFORM_NO_FILE) {
        // Now the record holds no file: reads, writes and seeks fail, close releases it.
        const int32_t code = MapSystemError(VEK_E_OPEN_FAILED);
        if (!closeFirst) PlatformFileClose(record->file.fileHandle);
        record->file.fileHandle = PLATFORM_NO_FILE;
        record->file.savedAccess = PLATFORM_GENERIC_READ;
        return code;
    }
    if (!closeFirst) {
        if (int32_t code = CloseRecordFile(record)) {
            PlatformFileClose(reopened);
            return code;
        }
    }
    record->file.fileHandle = reopened;
    if (readOnly) record->file.savedAccess = PLATFORM_GENERIC_READ;
    if (!SeekTo(record->file.fileHandle, position)) return MapSystemError(VEK_E_SEEK_FAILED);
    return readOnly ? VEK_E_WRITE_FAILED : VEK_OK;
}

// The local file's operations (IO_FILE_OPS).

int32_t FileClose(IoHandle* record) {
    // A record whose reopen failed entirely holds no file, and is released all the same.
    if (record->file.fileHandle != PLATFORM_NO_FILE) {
        if (int32_t code = CloseRecordFile(record)) return code;  // the record stays
    }
    IoHandleFree(record);
    return VEK_OK;
}

int32_t FileWrite(IoHandle* record, const void* buffer, int32_t count) {
    if (count < 0 || (!buffer && count > 0)) return VEK_E_INVALID_PARAM;
    if (record->file.fileHandle == PLATFORM_NO_FILE) return VEK_E_INVALID_HANDLE;

    if (record->file.lazyWrite) {
        if (int32_t code = ReopenForWriting(record)) return code;
    }
    uint32_t written = 0;
    if (!PlatformFileWrite(record->file.fileHandle, buffer, static_cast<uint32_t>(count), &written)) {
        if (PlatformLastError() == SystemError::DISK_FULL) return VEK_E_DISK_FULL;
        return MapSystemError(VEK_E_WRITE_FAILED);
    }
    if (written < static_cast<uint32_t>(count)) return VEK_E_DISK_FULL;
    record->file.lazyWrite = false;
    return VEK_OK;
}

int32_t FileRead(IoHandle* record, void* buffer, int32_t count) {
    if (count < 0 || (!buffer && count > 0)) return VEK_E_INVALID_PARAM;
    if (record->file.fileHandle == PLATFORM_NO_FILE) return VEK_E_INVALID_HANDLE;

    uint32_t got = 0;
    if (!PlatformFileRead(record->file.fileHandle, buffer, static_cast<uint32_t>(count), &got)) {
        return MapSystemError(VEK_E_READ_FAILED);
    }
    return static_cast<int32_t>(got);  // at most count
}

int32_t FileSeek(IoHandle* record, int32_t distance, int32_t origin) {
    if (record->file.fileHandle == PLATFORM_NO_FILE) return VEK_E_INVALID_HANDLE;

    // A position past 2^31 - 1 cannot be returned as a position: it would read
    // as an error code. Such a seek fails and leaves the position as it was.
    uint32_t before = 0;
    if (origin != PLATFORM_SEEK_BEGIN &&
        !PlatformFileSeek(record->file.fileHandle, 0, PLATFORM_SEEK_CURRENT, &before)) {
        return MapSystemError(VEK_E_SEEK_FAILED);
    }
    uint32_t position = 0;
    if (!PlatformFileSeek(record->file.fileHandle, distance, origin, &position))
        return MapSystemError(VEK_E_SEEK_FAILED);
    if (position > uint32_t(INT32_MAX)) {
        SeekTo(record->file.fileHandle, before);
        return VEK_E_SEEK_FAILED;
    }
    return static_cast<int32_t>(position);
}

}  // namespace

const IoBackendOps IO_FILE_OPS = {FileClose, FileWrite, FileRead, FileSeek, nullptr};

void VekFileSetReopenGapHook(void (*hook)(const char16_t* name)) { reopenGapHook = hook; }

int32_t VEK_CALL VekFileCreate(const void* nameArg, int32_t formatCode, int32_t openArgument,
                               VekHostValue extraValue, int32_t attributes) {
    const char16_t* name = static_cast<const char16_t*>(nameArg);
    if (!name) return VEK_E_INVALID_PARAM;
    IoHandle* record = IoHandleNew();
    if (!record) return VEK_E_NO_MEMORY;  // whatever error row the system left

    if (SchemeEntry* row = SchemeLoad(name)) {
        return ModuleCreate(record, row, name, formatCode, openArgument, extraValue, attributes);
    }
    // Create knows no URLs and no "file://": the name goes to the system as it is.
    if (!StoreName(record, name)) {
        IoHandleFree(record);
        return VEK_E_CREATE_FAILED;
    }
    const uint32_t access = (attributes & VEK_ATTR_READONLY) ? PLATFORM_GENERIC_READ
                                                             : PLATFORM_GENERIC_READ | PLATFORM_GENERIC_WRITE;
    const bool createNew = (attributes & VEK_ATTR_CREATE_NEW) != 0;
    const uint32_t share = PLATFORM_SHARE_READ | PLATFORM_SHARE_WRITE;
    const PlatformFile file =
        PlatformFileCreate(record->name, access, share, createNew, static_cast<uint32_t>(attributes));
    if (file == PLATFORM_NO_FILE) {
        int32_t code = MapSystemError(VEK_E_CREATE_FAILED);
        IoHandleFree(record);
        return code;
    }
    record->file = IoFileState{file, access, share, false};
    return IssueFileHandle(record);
}

int32_t VEK_CALL VekFileOpen(const void* nameArg, int32_t formatCode, int32_t openArgument, const void* baseUrl,
                             int32_t openFlags) {
    const char16_t* name = static_cast<const char16_t*>(nameArg);
    if (!name) return VEK_E_INVALID_PARAM;
    IoHandle* record = IoHandleNew();
    if (!record) return VEK_E_NO_MEMORY;  // whatever error row the system left

    if (SchemeEntry* row = SchemeLoad(name)) {
        return ModuleOpen(record, row, name, formatCode, openArgument, baseUrl, openFlags);
    }
    if (UrlAttempt(record, static_cast<const char16_t*>(baseUrl), name)) {
        int32_t handle = IoHandleIssue(record);
        if (handle > 0) return handle;
        IoHandleFree(record);
        return VEK_E_NO_MEMORY;
    }

    // A file opened for writing is opened read-only until its first write.
    const uint32_t access = AccessFromOpenFlags(openFlags);
    const uint32_t share = ShareFromOpenFlags(openFlags);
    const bool lazyWrite = (access & PLATFORM_GENERIC_WRITE) != 0;
    // The system error of a failed open is not mapped: every failure is
    // VEK_E_OPEN_FAILED.
    if (!StoreName(record, WithoutFilePrefix(name))) {
        IoHandleFree(record);
        return VEK_E_OPEN_FAILED;
    }
    const PlatformFile file = PlatformFileOpen(record->name, lazyWrite ? PLATFORM_GENERIC_READ : access, share);
    if (file == PLATFORM_NO_FILE) {
        IoHandleFree(record);
        return VEK_E_OPEN_FAILED;
    }
    record->file = IoFileState{file, access, share, lazyWrite};
    return IssueFileHandle(record);
}

int32_t VEK_CALL VekFileDelete(const void* nameArg, int32_t deleteArgument) {
    const char16_t* name = static_cast<const char16_t*>(nameArg);
    if (!name) return VEK_E_INVALID_PARAM;
    if (SchemeEntry* row = SchemeLoad(name)) return ModuleDelete(row, name, deleteArgument);
    // Delete knows no URLs and no "file://".
    return PlatformFileDelete(name) ? VEK_OK : MapSystemError(VEK_E_DELETE_FAILED);
}

int32_t VEK_CALL VekFileClose(int32_t handle) {
    if (handle == 0) return VEK_OK;
    IoHandle* record = IoHandleFind(handle);
    return record ? record->ops->close(record) : VEK_E_INVALID_HANDLE;
}

int32_t VEK_CALL VekFileWrite(int32_t handle, const void* buffer, int32_t count) {
    IoHandle* record = IoHandleFind(handle);
    return record ? record->ops->write(record, buffer, count) : VEK_E_INVALID_HANDLE;
}

int32_t VEK_CALL VekFileRead(int32_t handle, void* buffer, int32_t count) {
    IoHandle* record = IoHandleFind(handle);
    return record ? record->ops->read(record, buffer, count) : VEK_E_INVALID_HANDLE;
}

int32_t VEK_CALL VekFileSeek(int32_t handle, int32_t distance, int32_t origin) {
    IoHandle* record = IoHandleFind(handle);
    return record ? record->ops->seek(record, distance, origin) : VEK_E_INVALID_HANDLE;
}

// The version-3 forms: ANSI names converted to UTF-16 and handed on.
namespace {

// A converted string for the life of one call; `failed` when a string was
// given but its conversion could not get memory.
struct WideArgument {
    explicit WideArgument(const void* narrow)
        : text(VekMemToWide(static_cast<const char*>(narrow))), failed(narrow && !text.get()) {}
    const char16_t* get() const { return text.get(); }
    WideText text;
    bool failed;
};

}  // namespace

int32_t VEK_CALL VekFileCreateA(const void* name, int32_t formatCode, int32_t openArgument, VekHostValue extraValue,
                                int32_t attributes) {
    WideArgument wide(name);
    if (wide.failed) return VEK_E_NO_MEMORY;
    return VekFileCreate(wide.get(), formatCode, openArgument, extraValue, attributes);
}

int32_t VEK_CALL VekFileOpenA(const void* name, int32_t formatCode, int32_t openArgument, const void* baseUrl,
                              int32_t openFlags) {
    WideArgument wide(name);
    WideArgument wideBase(baseUrl);
    if (wide.failed || wideBase.failed) return VEK_E_NO_MEMORY;
    return VekFileOpen(wide.get(), formatCode, openArgument, wideBase.get(), openFlags);
}

int32_t VEK_CALL VekFileDeleteA(const void* name, int32_t deleteArgument) {
    WideArgument wide(name);
    if (wide.failed) return VEK_E_NO_MEMORY;
    return VekFileDelete(wide.get(), deleteArgument);
}

}  // namespace vek
