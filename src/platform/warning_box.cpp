// The seam in front of the system's warning box.
#include "platform/warning_box.h"

#include <atomic>

namespace vek {
namespace {
std::atomic<WarningBoxSeam> theSeam{nullptr};
}

void PlatformSetWarningBoxSeam(WarningBoxSeam seam) { theSeam.store(seam); }

void PlatformShowWarningBox(const char* caption, const char* text, uint32_t style) {
    WarningBoxSeam seam = theSeam.load();
    if (seam) {
        seam(caption ? caption : "", text ? text : "", style);
        return;
    }
    PlatformSystemWarningBox(caption ? caption : "", text ? text : "", style);
}

}  // namespace vek
