// A private temporary file: one that only this process can reach, which
// goes away with its last handle (also when the process ends abruptly).
#pragma once

#include "platform/files.h"

namespace vek {

// Opened for reading and writing at its start; PLATFORM_NO_FILE when none
// can be made. Close it with PlatformFileClose.
PlatformFile PlatformTemporaryFile();

}  // namespace vek
