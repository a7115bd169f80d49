// Temporary: page entry points until the page codec lands.
#include "png/page.h"
#include "vekpng/vekpng.h"

extern "C" {
// Fails without writing the page pointer or the instance's lastError, so the caller's variable
// keeps its earlier value.
int32_t VEK_CALL VekPngPageOpen(PngInstance*, PngPage**, int32_t, int32_t) { return VEK_E_UNSUPPORTED; }
int32_t VEK_CALL VekPngPageReset(PngPage*) { return VEK_E_UNSUPPORTED; }
int32_t VEK_CALL VekPngPageClose(PngPage*) { return VEK_E_UNSUPPORTED; }
VektTagList VEK_CALL VekPngPageTags(PngPage*) { return nullptr; }
// A failure is -1 here rather than a specific code, since a read otherwise returns a count or 0.
int32_t VEK_CALL VekPngPageRead(PngPage*, void*, uint32_t) { return VEK_E_GENERAL; }
int32_t VEK_CALL VekPngPageWrite(PngPage*, const void*, int32_t) { return VEK_E_GENERAL; }
int32_t VEK_CALL VekPngPageGetData(PngPage*, VektTag, int32_t, int32_t, int32_t, void*) { return VEK_E_GENERAL; }
}

namespace vek {
// Nothing to release: the open above never creates a page record.
int32_t PngFreePage(PngPage*) { return 0; }
}  // namespace vek
