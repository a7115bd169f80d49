// The driver's display name and its format description for the host.
//
// The format services (and the host version check that guards them) are not
// built yet: the count reports no formats and the name services report a
// missing function, which hosts already handle for drivers without them.
#include <cstring>

#include "vekpng/vekpng.h"

namespace {
// Description and pattern, the layout of a file-dialog filter pair.
const char DRIVER_NAME[] = "Portable Network Graphics Format (*.PNG)\0*.png";
}  // namespace

extern "C" {

int32_t VEK_CALL VekPngGetName(char* nameBuffer) {
    if (nameBuffer) std::memcpy(nameBuffer, DRIVER_NAME, std::strlen(DRIVER_NAME) + 1);
    return 0;
}

int32_t VEK_CALL VekPngGetFormatCount(VekHostValue, VekHostValue, uint16_t* countField) {
    if (countField) *countField = 0;
    return 0;
}

int32_t VEK_CALL VekPngGetFormatName(VekHostValue, VekHostValue, VekHostValue, VekHostValue, VekHostValue) {
    return VEK_E_MISSING_FUNCTION;
}

int32_t VEK_CALL VekPngGetFormatNameW(VekHostValue, VekHostValue, VekHostValue, VekHostValue, VekHostValue) {
    return VEK_E_MISSING_FUNCTION;
}
}
