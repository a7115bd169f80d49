// The driver's own stream operations: local files (and, in their place in the
// backend choice, I/O modules and URLs). Handles are positive 32-bit values
// that identify an IoHandle record of the stream layer.
#pragma once

#include <cstdint>

#include "vekpng/iofns.h"

namespace vek {

// Version-4 operations (UTF-16 names).
int32_t VEK_CALL VekFileCreate(const void* name, int32_t formatCode, int32_t openArgument, VekHostValue extraValue,
                               int32_t attributes);
int32_t VEK_CALL VekFileOpen(const void* name, int32_t formatCode, int32_t openArgument, const void* baseUrl,
                             int32_t openFlags);
int32_t VEK_CALL VekFileDelete(const void* name, int32_t deleteArgument);
int32_t VEK_CALL VekFileClose(int32_t handle);
int32_t VEK_CALL VekFileWrite(int32_t handle, const void* buffer, int32_t count);
int32_t VEK_CALL VekFileRead(int32_t handle, void* buffer, int32_t count);
int32_t VEK_CALL VekFileSeek(int32_t handle, int32_t distance, int32_t origin);

// Version-3 operations (ANSI names), converted and handed to the above.
int32_t VEK_CALL VekFileCreateA(const void* name, int32_t formatCode, int32_t openArgument, VekHostValue extraValue,
                                int32_t attributes);
int32_t VEK_CALL VekFileOpenA(const void* name, int32_t formatCode, int32_t openArgument, const void* baseUrl,
                              int32_t openFlags);
int32_t VEK_CALL VekFileDeleteA(const void* name, int32_t deleteArgument);

// For tests: where the first write closes the file before it reopens the
// name (Windows), `hook` is called in between with the name; null for none.
void VekFileSetReopenGapHook(void (*hook)(const char16_t* name));

}  // namespace vek
