// Modules: finding a function in a module that is already loaded (never
// loading it for that), and loading modules from trusted places only.
#pragma once

#include "vekpng/abi.h"

namespace vek {

// The address of `procName` in the already loaded module `moduleBase`
// ("zrtiffn" means zrtiffn.dll on Windows and libzrtiffn.so elsewhere), or
// null when the module is not loaded or lacks the name.
VekProc PlatformFindLoadedProc(const char* moduleBase, const char* procName);

}  // namespace vek
