// The host library's file version, as text. On Windows the same value is in
// the module's version resource (zrtiffn.rc), where the driver reads it;
// this export serves platforms whose modules carry no such resource.
#include "vekpng/host.h"

extern "C" const char* VEK_CALL VektGetFileVersion(void) { return "51.180.0.0"; }
