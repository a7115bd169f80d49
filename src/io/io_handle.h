// The record behind every handle that the driver's own stream operations
// issue, and the handle values that stand for records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"
#include "vekpng/abi.h"

namespace vek {

struct SchemeEntry;

// Units of `name`, the terminator included.
constexpr size_t IO_NAME_UNITS = 260;

struct IoHandle;

// The operations of the backend that serves a record: chosen by the create
// or open that made the record, and from then on the only way the driver's
// own operations reach it.
struct IoBackendOps {
    int32_t (*close)(IoHandle* record);
    int32_t (*write)(IoHandle* record, const void* buffer, int32_t count);
    int32_t (*read)(IoHandle* record, void* buffer, int32_t count);
    int32_t (*seek)(IoHandle* record, int32_t distance, int32_t origin);
    // What IoHandleFree ends beside the record (a URL's session and private
    // copy); null when the backend holds nothing more.
    void (*release)(IoHandle* record);
};

// A local file.
struct IoFileState {
    PlatformFile fileHandle;  // the open file, or PLATFORM_NO_FILE once a reopen lost it
    uint32_t savedAccess;     // access that open asked for (PLATFORM_GENERIC_*)
    uint32_t savedShare;      // share mode that open asked for
    bool lazyWrite;           // open read-only until the first write reopens it
};

// A name served by an I/O module.
struct IoModuleState {
    SchemeEntry* scheme;  // the scheme table's row of the module
    int32_t moduleHandle;  // the module's own handle
};

// A URL, read through the Internet library's cache.
struct IoUrlState {
    void* wininet;            // the Internet library (loaded once, kept for the process)
    void* session;            // Internet session
    void* urlHandle;          // the opened URL; null once an ftp reopen lost it
    PlatformFile copy;        // the private temporary file that serves a download the cache did not keep,
                              // or PLATFORM_NO_FILE
    VekProc cachedReadFile;
    VekProc cachedSetFilePointer;
    bool ftpMode;             // an ftp URL: seeks are emulated
    int32_t ftpPosition;
    int32_t ftpSize;
};

// Zero-filled local memory, one per open handle; owned by the stream layer
// from the create or open that issued its handle to its successful close.
// It holds the state of the one backend that serves it.
struct IoHandle {
    const IoBackendOps* ops;       // the backend's; set before the handle is issued
    int32_t handle;                // the handle issued for the record; 0 until then
    char16_t name[IO_NAME_UNITS];  // the name as opened, zero-terminated
    union {
        IoFileState file;
        IoModuleState module;
        IoUrlState url;
    };
};

// A new zero-filled record that no backend serves yet; null when memory
// runs out.
IoHandle* IoHandleNew();
// Gives the record its handle: the handle, or 0 when the table of live
// handles cannot grow (65,536 live at once). A value comes back only as the
// 32,767th handle its slot issues after it. Takes the table's lock.
int32_t IoHandleIssue(IoHandle* record);
// The live record of a handle; null for 0, negative values, handles already
// closed and values never issued. Takes no lock.
IoHandle* IoHandleFind(int32_t handle);
// Ends what the record's backend holds beside it (a URL's session and
// private copy), withdraws its handle and releases it (taking the table's
// lock). It does not close the file of a local file.
void IoHandleFree(IoHandle* record);
// Number of live handles (for tests).
size_t IoHandleCount();
// For tests: every slot, used or not, goes on from `generation` (at most
// 32767), so that the end of the generations can be reached in a few opens.
void IoHandleStartGenerationsAt(uint32_t generation);

// The host code of the calling thread's last system error, or defaultCode
// when the error has no row of its own.
int32_t MapSystemError(int32_t defaultCode);

}  // namespace vek
