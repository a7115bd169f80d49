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

// Zero-filled local memory, one per open handle; owned by the stream layer
// from the create or open that issued its handle to its successful close.
struct IoHandle {
    SchemeEntry* scheme;           // set when an I/O module serves the handle
    int32_t moduleHandle;          // the module's own handle
    PlatformFile fileHandle;       // the open local file, or PLATFORM_NO_FILE
    void* session;                 // Internet session
    void* urlHandle;               // the opened URL; set marks a URL stream
    void* wininet;                 // the Internet library (loaded once, kept for the process)
    VekProc cachedReadFile;
    VekProc cachedSetFilePointer;
    int32_t ftpMode;               // 1: ftp URL, seeks are emulated
    int32_t ftpPosition;
    int32_t ftpSize;
    int32_t lazyWrite;             // 1: open read-only until the first write reopens it
    int32_t urlCopy;               // 1: a URL whose bytes are in fileHandle, a private temporary file
    char16_t name[IO_NAME_UNITS];  // the name as opened, zero-terminated
    uint32_t savedAccess;          // access that open asked for (PLATFORM_GENERIC_*)
    uint32_t savedShare;           // share mode that open asked for
    int32_t handle;                // the handle issued for the record; 0 until then
};

// A new zero-filled record holding no file; null when memory runs out.
IoHandle* IoHandleNew();
// Gives the record its handle: the handle, or 0 when the table of live
// handles cannot grow (65,536 live at once). A value comes back only as the
// 32,767th handle its slot issues after it. Takes the table's lock.
int32_t IoHandleIssue(IoHandle* record);
// The live record of a handle; null for 0, negative values, handles already
// closed and values never issued. Takes no lock.
IoHandle* IoHandleFind(int32_t handle);
// Ends the record's URL session (closing the private copy of a URL),
// withdraws its handle and releases it (taking the table's lock). It does not
// close the fileHandle of a local file.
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
