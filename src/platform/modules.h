// Modules: finding a function in a module that is already loaded (never
// loading it for that), and loading modules from trusted places only.
#pragma once

#include <cstddef>

#include "vekpng/abi.h"

namespace vek {

// The address of `procName` in the already loaded module `moduleBase`
// ("zrtiffn" means zrtiffn.dll on Windows and libzrtiffn.so elsewhere), or
// null when the module is not loaded or lacks the name. A module whose
// address is returned stays loaded for the life of the process, whatever
// its loader does later: callers keep the address.
VekProc PlatformFindLoadedProc(const char* moduleBase, const char* procName);

// A module that the driver loaded for itself; opaque, null for none.
typedef void* PlatformModule;

// Loads the module `moduleBase` (u"zrramn" means zrramn.dll on Windows and
// libzrramn.so elsewhere) from the directory of the driver's own module, by
// its full path: never from the current directory or through the system's
// search path, where anyone who can write there could plant a library. On
// Windows a module of that name that the process has loaded already (the
// host's own copy, from wherever the host took it) comes first: a second
// copy would keep state of its own. The system shows no box for a missing
// file. Null when the module is not there or cannot be loaded, when the base
// is not a plain name, or when the driver's directory cannot be told.
PlatformModule PlatformLoadDriverModule(const char16_t* moduleBase);
// The address of an exported function of such a module, or null.
VekProc PlatformModuleProc(PlatformModule module, const char* procName);
// Gives the load of PlatformLoadDriverModule back.
void PlatformUnloadModule(PlatformModule module);

// Whether `moduleBase` names a module and nothing else: not empty, no path
// separator, no drive or stream colon, no "." or "..", and not longer than
// PLATFORM_MAX_MODULE_BASE_UNITS.
bool PlatformIsPlainModuleBase(const char16_t* moduleBase);

// Longer bases are no module name of ours and would only stretch the path.
constexpr size_t PLATFORM_MAX_MODULE_BASE_UNITS = 64;

}  // namespace vek
