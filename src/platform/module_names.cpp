// Module base names, the same on every system: the platform file maps a
// plain base to the system's file name.
#include "platform/modules.h"

#include <cstddef>

namespace vek {

bool PlatformIsPlainModuleBase(const char16_t* moduleBase) {
    if (!moduleBase || !moduleBase[0]) return false;
    bool onlyDots = true;
    size_t units = 0;
    for (; moduleBase[units]; ++units) {
        const char16_t c = moduleBase[units];
        if (units >= PLATFORM_MAX_MODULE_BASE_UNITS) return false;
        if (c < 0x20 || c == u'/' || c == u'\\' || c == u':') return false;
        if (c != u'.') onlyDots = false;
    }
    return !onlyDots;
}

}  // namespace vek
