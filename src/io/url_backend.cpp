// URLs. Not served yet: the attempt never opens a URL and leaves nothing in
// the record, so no record has `urlHandle` set and the URL read and seek are
// not reached.
#include "io/stream_backends.h"
#include "vekpng/codes.h"

namespace vek {

bool UrlAttempt(IoHandle*, const char16_t* /*baseUrl*/, const char16_t* /*name*/) { return false; }
int32_t UrlRead(IoHandle*, void*, int32_t) { return VEK_E_GENERAL; }
int32_t UrlSeek(IoHandle*, int32_t, int32_t) { return VEK_E_GENERAL; }
void UrlRelease(IoHandle*) {}

}  // namespace vek
