/* vekpng: the host's UTF-16 format-name service (module ZEZIZOVN.DLL on
 * Windows, libzezizovn.so elsewhere). Drivers find GetFormatNameProcExW by
 * name in the already loaded module; they never load it themselves.
 *
 * GetFormatNameProcExW (v1, v2, v3, v4, v5, entryCount, formatEntries,
 * describe, textKind) is GetFormatNameProc (host.h) with the name given in
 * UTF-16: v3 is a VekWChar buffer and v4 its size in units. textKind 1 says
 * that the description's texts are narrow; each byte becomes one unit
 * (Latin-1), which keeps ASCII names as they are. Any other textKind is
 * refused with VEKT_E_INVALID. Results and failures are those of
 * GetFormatNameProc; nothing is written to v5 unless the whole call
 * succeeds. */
#ifndef VEKPNG_NAME_SERVICE_W_H
#define VEKPNG_NAME_SERVICE_W_H

#include "host.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { VEKN_TEXT_NARROW = 1 };

typedef int32_t (VEK_CALL *GetFormatNameProcExWFn)(VekHostValue v1, VekHostValue v2, VekHostValue v3,
                                                   VekHostValue v4, VekHostValue v5, int32_t entryCount,
                                                   const void* formatEntries, VekDescribeSubformatFn describe,
                                                   int32_t textKind);

#ifndef VEKN_API
#define VEKN_API
#endif

VEKN_API int32_t VEK_CALL GetFormatNameProcExW(VekHostValue v1, VekHostValue v2, VekHostValue v3, VekHostValue v4,
                                               VekHostValue v5, int32_t entryCount, const void* formatEntries,
                                               VekDescribeSubformatFn describe, int32_t textKind);

#ifdef __cplusplus
}
#endif

#endif
