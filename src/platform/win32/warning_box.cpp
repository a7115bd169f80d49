// The warning box on Windows: a message box with no owner window.
#include "platform/warning_box.h"

#include <windows.h>

namespace vek {

void PlatformSystemWarningBox(const char* caption, const char* text, uint32_t style) {
    MessageBoxA(nullptr, text, caption, UINT(style));
}

}  // namespace vek
