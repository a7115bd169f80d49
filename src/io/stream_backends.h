// The driver's own backends: names served by I/O modules (the scheme
// table), URLs, and local files. Create, open and delete ask them in that
// order by the name; a record, once made, is served by its backend's
// operations table (IoHandle::ops) alone.
#pragma once

#include <cstdint>

#include "io/io_handle.h"
#include "vekpng/iofns.h"

namespace vek {

extern const IoBackendOps IO_MODULE_OPS;
extern const IoBackendOps IO_URL_OPS;
extern const IoBackendOps IO_FILE_OPS;

// I/O modules (scheme_table.h). SchemeLoad gives the row of the module that
// serves `name`, or null. ModuleCreate and ModuleOpen take the record over:
// they make it the module's and issue its handle or, on every failure,
// release it (IoHandleFree), so no failure path leaks it.
SchemeEntry* SchemeLoad(const char16_t* name);
int32_t ModuleCreate(IoHandle* record, SchemeEntry* row, const char16_t* name, int32_t formatCode,
                     int32_t openArgument, VekHostValue extraValue, int32_t attributes);
int32_t ModuleOpen(IoHandle* record, SchemeEntry* row, const char16_t* name, int32_t formatCode,
                   int32_t openArgument, const void* baseUrl, int32_t openFlags);
int32_t ModuleDelete(SchemeEntry* row, const char16_t* name, int32_t deleteArgument);

// URLs. UrlAttempt is the open's try of the name (against the base URL) as
// a URL: true when it opened one, and the record is then the URL backend's;
// false, with nothing of the attempt left in the record, otherwise.
bool UrlAttempt(IoHandle* record, const char16_t* baseUrl, const char16_t* name);
// The read of a URL stream, which its ftp seeks read forward with.
int32_t UrlRead(IoHandle* record, void* buffer, int32_t count);

}  // namespace vek
