// The one message the driver shows a user: a modal warning box (Windows),
// or the caption and text written to stderr as one block (POSIX). Tests put
// a seam in its place that captures what would have been shown.
#pragma once

#include <cstdint>

namespace vek {

// Style of the version warning: an OK button and the exclamation icon.
constexpr uint32_t WARNING_BOX_STYLE = 0x30;

// Shows the box with no owner window and blocks until the user closes it.
void PlatformShowWarningBox(const char* caption, const char* text, uint32_t style);

// With a seam set, PlatformShowWarningBox calls it instead of showing
// anything; null restores the system's box.
using WarningBoxSeam = void (*)(const char* caption, const char* text, uint32_t style);
void PlatformSetWarningBoxSeam(WarningBoxSeam seam);

// The system's own box, which PlatformShowWarningBox calls without a seam.
void PlatformSystemWarningBox(const char* caption, const char* text, uint32_t style);

}  // namespace vek
