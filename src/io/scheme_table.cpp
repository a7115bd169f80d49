// Names served by I/O modules. No module serves a name yet: SchemeLoad finds
// no row, so no record ever has `scheme` set and the operations below are
// not reached.
#include "io/stream_backends.h"
#include "vekpng/codes.h"

namespace vek {

SchemeEntry* SchemeLoad(IoHandle* record, const char16_t* /*name*/) {
    if (record) record->scheme = nullptr;
    return nullptr;
}

int32_t ModuleCreate(IoHandle*, SchemeEntry*, const char16_t*, int32_t, int32_t, VekHostValue, int32_t) {
    return VEK_E_CREATE_FAILED;
}

int32_t ModuleOpen(IoHandle*, SchemeEntry*, const char16_t*, int32_t, int32_t, const void*, int32_t) {
    return VEK_E_OPEN_FAILED;
}

int32_t ModuleDelete(SchemeEntry*, const char16_t*, int32_t) { return VEK_E_MISSING_FUNCTION; }
int32_t ModuleClose(IoHandle*) { return VEK_E_MISSING_FUNCTION; }
int32_t ModuleWrite(IoHandle*, const void*, int32_t) { return VEK_E_MISSING_FUNCTION; }
int32_t ModuleRead(IoHandle*, void*, int32_t) { return VEK_E_MISSING_FUNCTION; }
int32_t ModuleSeek(IoHandle*, int32_t, int32_t) { return VEK_E_MISSING_FUNCTION; }

}  // namespace vek
