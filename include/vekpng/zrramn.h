/* zrramn: the memory-stream I/O module (zrramn.dll / libzrramn.so).
 *
 * The driver loads it for names beginning with "mem:" and reaches it only
 * through the version-4 I/O table that RIOGetIOFuncsW gives (iofns.h). A
 * stream is named by the whole name, prefix included ("mem:page1"); it lives
 * until it is deleted or the module is unloaded. The streams behave as local
 * files do through the driver's own table: create makes or empties a stream,
 * open finds one, access and sharing come from the open flags, a handle
 * opened for writing starts read-only and takes its write access at the
 * first write, and positions stay within 0 to 2^31 - 1.
 *
 * The bytes of all streams together are bounded (VEK_RAM_DEFAULT_LIMIT until
 * a host sets another bound); a write or put past the bound is refused with
 * -4509, the code of a full disk, and changes nothing.
 *
 * Hosts fill and empty streams by name with the functions below; they take
 * the same UTF-16 names as the table. */
#ifndef VEKPNG_ZRRAMN_H
#define VEKPNG_ZRRAMN_H

#include "iofns.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEK_RAM_DEFAULT_LIMIT (256 * 1024 * 1024)

/* Longest stream name, in UTF-16 units without the terminator. */
#define VEK_RAM_MAX_NAME_UNITS 4096

/* Makes the stream `name` hold exactly `count` bytes, creating it when there
 * is none. 0; -4501 for a bad name or arguments; -4513 when the stream is
 * open or read-only; -4509 past the bound; -4500 when memory runs out. */
typedef int32_t (VEK_CALL *VekRamStreamPutFn)(const VekWChar* name, const void* bytes, int32_t count);

/* The length of the stream `name`, with its first min(length, capacity)
 * bytes copied to `buffer` (which may be null when capacity is 0); -4514 when
 * there is no such stream, -4501 for a bad name or arguments. */
typedef int32_t (VEK_CALL *VekRamStreamGetFn)(const VekWChar* name, void* buffer, int32_t capacity);

/* Sets the bound on the bytes of all streams together; gives the previous
 * bound, or -4501 for a negative one. Streams already past a lower bound
 * keep their bytes but cannot grow. */
typedef int32_t (VEK_CALL *VekRamStreamSetLimitFn)(int32_t bytes);

/* The bytes all streams hold together. */
typedef int32_t (VEK_CALL *VekRamStreamTotalFn)(void);

#define VEK_RAM_STREAM_PUT "RamStreamPut"
#define VEK_RAM_STREAM_GET "RamStreamGet"
#define VEK_RAM_STREAM_SET_LIMIT "RamStreamSetLimit"
#define VEK_RAM_STREAM_TOTAL "RamStreamTotal"

#ifdef __cplusplus
}
#endif

#endif
