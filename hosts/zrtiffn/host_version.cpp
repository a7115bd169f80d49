// The host library's file version, as text. On Windows the same value is in
// the module's version resource (zrtiffn.rc.in), where the driver reads it;
// this export serves platforms whose modules carry no such resource. A build
// without a version gives null here and has no resource.
#include "vekpng/host.h"
#include "zrtiffn_file_version.h"

extern "C" const char* VEK_CALL VektGetFileVersion(void) {
#ifdef ZRTIFFN_FILE_VERSION
    return ZRTIFFN_FILE_VERSION;
#else
    return nullptr;
#endif
}
