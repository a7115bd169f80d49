// System libraries loaded at run time: found in the system's own directory
// only, never through the current directory or the search path, where a file
// of the same name could be planted.
#pragma once

#include "vekpng/abi.h"

namespace vek {

// Loads the system library `moduleBase` ("WININET" is WININET.dll in the
// system directory on Windows; elsewhere, where the system has no such
// library, libwininet.so in the directory of the module that holds this
// code, where its stand-in lives). The system's error box for a missing file
// is suppressed while loading. Every call takes a reference of its own;
// null when the library cannot be loaded.
void* PlatformLoadSystemLibrary(const char* moduleBase);
// The address of `procName` in a loaded system library, or null.
VekProc PlatformSystemLibraryProc(void* library, const char* procName);
// Gives back one reference taken by PlatformLoadSystemLibrary.
void PlatformSystemLibraryRelease(void* library);

}  // namespace vek
