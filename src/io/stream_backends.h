// The backends that come before the local file in the driver's own
// operations: names served by I/O modules (the scheme table), then URLs.
// Every operation asks them in that order; what they do not serve goes to
// the local file.
#pragma once

#include <cstdint>

#include "io/io_handle.h"
#include "vekpng/iofns.h"

namespace vek {

// I/O modules (scheme_table.h). SchemeLoad gives the row of the module that serves `name`
// (and stores it in the record when there is one), or null; the Module*
// operations finish an operation for such a row or a record with `scheme` set.
// ModuleCreate and ModuleOpen take the record over: they issue its handle or,
// on every failure, release it (IoHandleFree), so no failure path leaks it.
SchemeEntry* SchemeLoad(IoHandle* record, const char16_t* name);
int32_t ModuleCreate(IoHandle* record, SchemeEntry* row, const char16_t* name, int32_t formatCode,
                     int32_t openArgument, VekHostValue extraValue, int32_t attributes);
int32_t ModuleOpen(IoHandle* record, SchemeEntry* row, const char16_t* name, int32_t formatCode,
                   int32_t openArgument, const void* baseUrl, int32_t openFlags);
int32_t ModuleDelete(SchemeEntry* row, const char16_t* name, int32_t deleteArgument);
int32_t ModuleClose(IoHandle* record);
int32_t ModuleWrite(IoHandle* record, const void* buffer, int32_t count);
int32_t ModuleRead(IoHandle* record, void* buffer, int32_t count);
int32_t ModuleSeek(IoHandle* record, int32_t distance, int32_t origin);

// URLs. UrlAttempt is the open's try of the name (against the base URL) as
// a URL: true when it opened one into the record. It may leave a session in
// the record even when it did not; UrlRelease, called by IoHandleFree, ends
// it.
bool UrlAttempt(IoHandle* record, const char16_t* baseUrl, const char16_t* name);
int32_t UrlRead(IoHandle* record, void* buffer, int32_t count);
int32_t UrlSeek(IoHandle* record, int32_t distance, int32_t origin);
void UrlRelease(IoHandle* record);
// Whether the URL operations serve the record: it has an opened URL, or the
// private copy of one that the Internet cache did not keep, or it is an ftp
// stream whose reopen lost its URL, which fails its reads and seeks rather
// than reach the local file.
inline bool UrlServes(const IoHandle* record) { return record->urlHandle || record->urlCopy || record->ftpMode; }

}  // namespace vek
