// The I/O calling layer: every stream operation of the driver goes through an
// IOFns table by these functions. Names are UTF-16 inside the driver; a table
// whose version is not 4 receives the narrow (ANSI) form of the name, and
// only the name is converted.
#pragma once

#include <cstdint>

#include "vekpng/iofns.h"

namespace vek {

int32_t IoCreate(const IOFns& table, const char16_t* name, int32_t formatCode, int32_t openArgument,
                 VekHostValue extraValue, int32_t attributes);
int32_t IoOpen(const IOFns& table, const char16_t* name, int32_t formatCode, int32_t openArgument,
               const void* baseUrl, int32_t openFlags);
int32_t IoDelete(const IOFns& table, const char16_t* name, int32_t deleteArgument);
int32_t IoClose(const IOFns& table, int32_t handle);
int32_t IoWrite(const IOFns& table, int32_t handle, const void* buffer, int32_t count);
int32_t IoRead(const IOFns& table, int32_t handle, void* buffer, int32_t count);
int32_t IoSeek(const IOFns& table, int32_t handle, int32_t distance, int32_t origin);

// The driver's own tables: version 4 (UTF-16 names) and version 3 (ANSI names),
// each built by zeroing the record and filling the version word and the seven slots.
IOFns VekFileTableWide();
IOFns VekFileTableNarrow();

}  // namespace vek
