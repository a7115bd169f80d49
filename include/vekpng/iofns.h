/* vekpng: the I/O function table through which every stream operation goes.
 *
 * Version 4 tables take UTF-16 names; every other version takes narrow names
 * in the system's ANSI code page (on POSIX systems that is UTF-8). Stream
 * handles are positive 32-bit values; every negative result is an error code
 * (codes.h). */
#ifndef VEKPNG_IOFNS_H
#define VEKPNG_IOFNS_H

#include "abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* name: zero-terminated, UTF-16 (version 4) or narrow (other versions). */
typedef int32_t (VEK_CALL *VekIoCreateFn)(const void* name, int32_t formatCode, int32_t openArgument,
                                          VekHostValue extraValue, int32_t attributes);
typedef int32_t (VEK_CALL *VekIoDeleteFn)(const void* name, int32_t deleteArgument);
typedef int32_t (VEK_CALL *VekIoOpenFn)(const void* name, int32_t formatCode, int32_t openArgument,
                                        const void* baseUrl, int32_t openFlags);
typedef int32_t (VEK_CALL *VekIoCloseFn)(int32_t handle);
typedef int32_t (VEK_CALL *VekIoWriteFn)(int32_t handle, const void* buffer, int32_t count);
typedef int32_t (VEK_CALL *VekIoReadFn)(int32_t handle, void* buffer, int32_t count);
/* origin: 0 start, 1 current position, 2 end; result: new position from the start. */
typedef int32_t (VEK_CALL *VekIoSeekFn)(int32_t handle, int32_t distance, int32_t origin);

typedef struct IOFns {
    uint16_t version;      /* 4: UTF-16 names; anything else: ANSI names */
    uint16_t reserved;     /* 0 in the tables the driver builds; never read */
    VekIoCreateFn createFn;
    VekIoDeleteFn deleteFn;
    VekIoOpenFn openFn;
    VekIoCloseFn closeFn;
    VekIoWriteFn writeFn;
    VekIoReadFn readFn;
    VekIoSeekFn seekFn;
    VekProc reservedFns[5]; /* 0 in the driver's tables, never called */
} IOFns;

#if defined(_WIN32) && defined(__i386__)
#ifdef __cplusplus
static_assert(sizeof(IOFns) == 52, "IOFns is 52 bytes on 32-bit Windows");
#else
_Static_assert(sizeof(IOFns) == 52, "IOFns is 52 bytes on 32-bit Windows");
#endif
#endif

/* I/O modules: a module exports "RIOGetIOFuncsW" (looked for first) or
 * "RIOGetIOFuncs", which takes nothing and gives the address of the module's
 * own table (version 3 or above; it stays valid while the module is loaded),
 * or null. */
typedef const IOFns* (VEK_CALL *VekIoModuleEntryFn)(void);
#define VEK_IO_MODULE_ENTRY_W "RIOGetIOFuncsW"
#define VEK_IO_MODULE_ENTRY "RIOGetIOFuncs"

/* Open flags understood by local files: bits 0-1 access, bits 4-7 sharing. */
enum {
    VEK_OPEN_READ = 0x0,
    VEK_OPEN_WRITE = 0x1,
    VEK_OPEN_READ_WRITE = 0x2,
    VEK_SHARE_NONE = 0x10,
    VEK_SHARE_READ = 0x20,
    VEK_SHARE_WRITE = 0x30
};

/* Create attributes understood by local files. */
enum {
    VEK_ATTR_READONLY = 0x1,
    VEK_ATTR_HIDDEN = 0x2,
    VEK_ATTR_SYSTEM = 0x4,
    VEK_ATTR_CREATE_NEW = 0x8000   /* fail when the file exists */
};

#ifdef __cplusplus
}
#endif

#endif
