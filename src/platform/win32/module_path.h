// The full file name of a loaded module, read into a block of the system's
// memory that grows until the name fits: no length is assumed, and nothing
// here can throw (it runs inside the driver's entry points).
#pragma once

#include <windows.h>

#include <cstddef>

namespace vek {

struct ModulePath {
    wchar_t* units = nullptr;  // the zero-terminated name
    DWORD length = 0;          // its units, without the terminator
    ModulePath() = default;
    ~ModulePath();
    ModulePath(const ModulePath&) = delete;
    ModulePath& operator=(const ModulePath&) = delete;
};

// Reads the name of `module` into `path`, with room for `extraUnits` more
// units after it; false when the system cannot tell it or memory runs out.
bool ReadModulePath(HMODULE module, size_t extraUnits, ModulePath& path);

}  // namespace vek
